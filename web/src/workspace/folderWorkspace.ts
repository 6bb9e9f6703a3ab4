// A vault folder on this computer open in the window. The folder has one writer at a time: its
// background sync steps aside while the window has it, and gets it back only once the window's
// session has finished its last save and sync.
import type { SearchBackend } from "@korvel/search";
import type { FileSystem, StateStore } from "@korvel/sync";
import { folderErrorText, folderSaveErrorText } from "../lib/folderErrors";
import { watchLocalVault, type LocalVault } from "../platform/commands";
import { LocalIndexSearch } from "../platform/localIndexSearch";
import { NativeFileSystem, NativeStateStore } from "../platform/nativeVault";
import { WorkspaceController, type WorkspaceOptions } from "./controller";

/** The background sync of this computer's vault folders, which hands a folder to the window and back. */
export interface FolderSync {
  /**
   * Called before the window opens a folder (true) and when it closes it (false), with the completion
   * of the window session's close.
   */
  setOpenInWindow(id: string, open: boolean, closed?: Promise<void>): Promise<void>;
}

/** What a folder workspace needs of the desktop program. */
export interface FolderPlatform {
  folders: FolderSync;
  watch: (folderId: string, onChange: () => void) => () => void;
  /** With `trash`, the folder's removals go to the system's trash. */
  storage: (folderId: string, options: { trash: boolean }) => { fs: FileSystem; state: StateStore };
  search: (folderId: string) => SearchBackend | null;
}

/** The desktop program's folders, their watching and their index, with the folder sync the page hands in. */
export const nativeFolderPlatform = (folders: FolderSync): FolderPlatform => ({
  folders,
  watch: watchLocalVault,
  storage: (id, { trash }) => ({ fs: new NativeFileSystem(id, { trash }), state: new NativeStateStore(id) }),
  search: (id) => new LocalIndexSearch(id),
});

/**
 * A folder vault's workspace: background syncing of the folder steps aside while the window has it
 * open, and changes other programs make to the folder start a sync at once.
 */
export class FolderWorkspace extends WorkspaceController {
  private unwatch: (() => void) | null = null;
  private readonly folderId: string;
  private readonly folderPath: string;
  private readonly platform: FolderPlatform;

  constructor(folder: LocalVault, platform: FolderPlatform, options: WorkspaceOptions = {}) {
    super(`local:${folder.id}`, {
      search: platform.search(folder.id),
      ...options,
      remoteVaultId: folder.remoteId,
      realtime: folder.remoteId !== null,
      storage: async () => {
        await platform.folders.setOpenInWindow(folder.id, true);
        // With no server there is no version history: a deleted note goes to the trash.
        return platform.storage(folder.id, { trash: folder.remoteId === null });
      },
    });
    this.folderId = folder.id;
    this.folderPath = folder.path;
    this.platform = platform;
  }

  // The program's refusals name the system's error; a person is told about the folder, by its path.
  override openFailureText(text: string): string {
    return folderErrorText(this.folderPath, text);
  }

  override saveFailureText(error: unknown): string {
    return folderSaveErrorText(this.folderPath, error);
  }

  override start(): Promise<void> {
    this.unwatch ??= this.platform.watch(this.folderId, () => void this.session.syncNow().catch(() => undefined));
    return super.start();
  }

  override stop(): Promise<void> {
    this.unwatch?.();
    this.unwatch = null;
    const closed = super.stop();
    void this.platform.folders.setOpenInWindow(this.folderId, false, closed);
    return closed;
  }
}
