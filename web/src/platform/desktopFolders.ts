// The desktop layer's vault folders, as the vault dialogs reach them: every account vault has a
// folder on this computer, which goes to the Trash with the vault. The page registers a loader at
// start, so the folder sync's code loads only when first needed and neither side imports the other.
export interface DesktopFolders {
  /** After an account vault was deleted: `leave` takes the window off its folder, then the folder goes to the Trash. */
  trashAccountFolder(remoteId: string, leave: (localId: string) => Promise<void>): Promise<void>;
}

let load: (() => Promise<DesktopFolders>) | null = null;

/** Registers how to load the folders; the desktop build does this once at start. */
export function setDesktopFolders(next: (() => Promise<DesktopFolders>) | null): void {
  load = next;
}

/** The folders, loaded on first use; null where there are none (the web build). */
export const desktopFolders = (): Promise<DesktopFolders> | null => load?.() ?? null;
