// The vault tools the workspace shows: its dialogs and the right sidebar's Info and Drive panels.
export { AccessDialog } from "./AccessDialog";
export { DriveInsertDialog } from "./DriveInsertDialog";
export { DrivePanel } from "./DrivePanel";
export { ImportDialog } from "./ImportDialog";
export { InfoPanel } from "./InfoPanel";
export { PublishDialog } from "./PublishDialog";
export { ShareDialog } from "./ShareDialog";
export { VaultSettingsDialog } from "./VaultSettingsDialog";
