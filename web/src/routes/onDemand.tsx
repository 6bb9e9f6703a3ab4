// Pages loaded the first time their route is visited. Each stands in until its own page lands.
import { Placeholder } from "../components/Placeholder";

export const VaultWorkspacePage = () => <Placeholder page="vault" />;
export const SharedNotePage = () => <Placeholder page="shared" />;
export const LocalWorkspacePage = () => <Placeholder page="local-vault" />;
export const ShopifyConnectPage = () => <Placeholder page="connect-shopify" />;
export const WorkspacePage = () => <Placeholder page="workspace" />;
export const AdminPage = () => <Placeholder page="admin" />;
export const AdminUserPage = () => <Placeholder page="admin-user" />;
export const AdminWorkspacePage = () => <Placeholder page="admin-workspace" />;
export const AdminSupportPage = () => <Placeholder page="admin-support" />;
export const DriveCallbackPage = () => <Placeholder page="drive-callback" />;
