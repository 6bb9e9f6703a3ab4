// The staff console's pages, loaded the first time one of them is visited.
export { AdminPage } from "./AdminPage";
export { AdminUserPage } from "./AdminUserPage";
export { AdminWorkspacePage } from "./AdminWorkspacePage";
export { AdminSupportPage } from "./AdminSupportPage";
