// The vault core: pure functions over paths and note texts that the sync engine, the workspace,
// the editor, the graph and the import build on. No DOM, no storage, no network.
export * from "./paths";
export * from "./merge";
export * from "./note";
export { parseNoteLinks } from "./noteLinks";
export * from "./links";
export * from "./slices";
export * from "./anchors";
export * from "./importPlan";
export * from "./names";
export * from "./password";
export * from "./errors";
