// The open workspace, as the desktop program's menu reaches it. The workspace registers itself and
// the desktop layer looks it up, so neither has to import the other.
/** A command of the open workspace as the menu reaches it; without a test it is always available. */
export interface WorkspaceCommand {
  run: () => void;
  available?: () => boolean;
}

/** What the open workspace offers the app menu. */
export interface DesktopWorkspace {
  command: (id: string) => WorkspaceCommand | undefined;
}

let workspace: DesktopWorkspace | null = null;

/** The open workspace registers itself here so that menu items reach it, and clears it on closing. */
export function setDesktopWorkspace(next: DesktopWorkspace | null): void {
  workspace = next;
}

/** The workspace open now, if any. */
export const openDesktopWorkspace = (): DesktopWorkspace | null => workspace;
