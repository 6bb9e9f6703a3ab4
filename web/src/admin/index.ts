// The staff console's pages, loaded the first time one of them is visited.
export { AdminPage } from "./AdminPage";
export { AdminUserPage } from "./AccountPage";
export { AdminWorkspacePage } from "./WorkspacePage";
export { AdminSupportPage } from "./SupportMessagePage";
