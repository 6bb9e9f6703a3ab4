// Pages loaded the first time their route is visited. Each stands in until its own page lands.
import { Placeholder } from "../components/Placeholder";

export { SharedNotePage } from "./SharedNotePage";
export const ShopifyConnectPage = () => <Placeholder page="connect-shopify" />;
export const DriveCallbackPage = () => <Placeholder page="drive-callback" />;
