// Live co-editing: a note kept in step with the co-editing service (LiveNote), its editor binding,
// and the live session of a note open in a synced vault (LiveSession).
export { peerColors, userColor, type UserColor } from "./colors";
export { hocuspocusConnection, type ConnectionArgs, type ConnectionEvents, type ConnectionFactory, type LiveConnection } from "./connection";
export {
  CONNECT_TIMEOUT_MS, LiveNote, OFFLINE_TIMEOUT_MS, SHARED_TEXT, browserNetwork,
  type EndReason, type LiveNoteOptions, type LiveStatus, type LiveUser, type NetworkWatch, type PresenceUser,
} from "./liveNote";
export { cursorIndex, liveExtension, liveRedo, liveUndo } from "./binding";
export {
  DISK_CHANGE, END_RETRY_MS, HOLD_RETRY_MS, LiveSession, OFFLINE_RETRY_MS, ONLINE_RETRY_MS, TYPED_WHILE_AWAY, bringInTyped,
  type LiveAccount, type LiveHooks, type LiveNotice, type LiveSessionOptions, type LiveState, type LiveVault, type Peer,
} from "./liveSession";
