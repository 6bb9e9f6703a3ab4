// Pages loaded the first time their route is visited.
export { SharedNotePage } from "./SharedNotePage";
