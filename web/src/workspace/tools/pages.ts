// The vault tools' own pages, loaded the first time their route is visited.
export { DriveCallbackPage } from "./DriveCallbackPage";
export { ShopifyConnectPage } from "./ShopifyConnectPage";
