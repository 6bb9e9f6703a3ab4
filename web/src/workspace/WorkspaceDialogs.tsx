// The one open workspace dialog, picked by the controller's dialog state, and where focus goes after.
import { useEffect, useLayoutEffect, useRef, type ComponentType } from "react";
import type { DialogKind, DialogState } from "./controller";
import { useUi, useWorkspace } from "./context";
import { CloseUnsavedDialog, CloseWindowDialog, DeleteDialog, NewFolderDialog, RenameDialog } from "./FileDialogs";
import { CommandPalette, QuickSwitcher, TemplatePicker } from "./ListDialogs";
import { ConflictDialog, HistoryDialog } from "./live/History";
import { McpDialog } from "./screens/McpDialog";
import { AccessDialog, DriveInsertDialog, ImportDialog, PublishDialog, ShareDialog, VaultSettingsDialog } from "./tools";

/** After no dialog is open for this long with nothing focused, the active note's editor takes focus. */
export const FOCUS_RETURN_MS = 50;

type Of<K extends DialogKind> = { dialog: Extract<DialogState, { kind: K }> };
type DialogTable = { [K in DialogKind]?: ComponentType<Of<K>> };

function VersionHistory({ dialog }: Of<"history">) {
  const c = useWorkspace();
  return <HistoryDialog path={dialog.path} onClose={() => c.closeDialog()} />;
}

function CompareConflict({ dialog }: Of<"conflict">) {
  const c = useWorkspace();
  return <ConflictDialog path={dialog.path} copy={dialog.copy} onClose={() => c.closeDialog()} />;
}

const DIALOGS: DialogTable = {
  switcher: QuickSwitcher,
  palette: CommandPalette,
  template: TemplatePicker,
  rename: RenameDialog,
  "new-folder": NewFolderDialog,
  delete: DeleteDialog,
  mcp: McpDialog,
  drive: DriveInsertDialog,
  access: AccessDialog,
  import: ImportDialog,
  "vault-settings": VaultSettingsDialog,
  publish: PublishDialog,
  share: ShareDialog,
  history: VersionHistory,
  conflict: CompareConflict,
  "close-unsaved": CloseUnsavedDialog,
  "close-window": CloseWindowDialog,
};

/** Whether this build has the dialog: places that would open a missing one are left out. */
export function hasDialog(kind: DialogKind): boolean {
  return DIALOGS[kind] !== undefined;
}

const nothingFocused = () => document.activeElement === null || document.activeElement === document.body;

export function WorkspaceDialogs() {
  const c = useWorkspace();
  const dialog = useUi((u) => u.dialog);
  const Shown = dialog ? (DIALOGS[dialog.kind] as ComponentType<{ dialog: DialogState }> | undefined) : undefined;
  // What had focus when a dialog opened over the workspace. Dialogs open from state, not from a trigger
  // button, so the dialog itself has nowhere to return focus to; a dialog opened from another dialog
  // has no opener at all.
  const opener = useRef<Element | null>(null);
  const open = useRef(false);

  // Runs before the new dialog moves the focus into itself.
  useLayoutEffect(() => {
    if (dialog && !open.current) opener.current = document.activeElement;
    else if (dialog) opener.current = null;
    open.current = dialog !== null;
  }, [dialog]);

  useEffect(() => {
    if (dialog && !Shown) {
      // A dialog this build does not have must not leave the workspace waiting for it to close.
      c.closeDialog();
      return;
    }
    if (dialog) return;
    const back = opener.current;
    opener.current = null;
    if (back instanceof HTMLElement && back.isConnected && nothingFocused()) back.focus();
    const timer = setTimeout(() => {
      if (nothingFocused()) c.focusEditor();
    }, FOCUS_RETURN_MS);
    return () => clearTimeout(timer);
  }, [c, dialog, Shown]);

  return dialog && Shown ? <Shown key={JSON.stringify(dialog)} dialog={dialog} /> : null;
}
