// What the board needs from where it runs. The board knows nothing of vaults, sessions or the
// workspace: the host answers every question about files and takes every save.

export interface CanvasHost {
  /** The canvas file's text now, or none. */
  text(): string | undefined;
  /** Saves the canvas file. */
  write(text: string): void;
  /** Tells of the file's text changed elsewhere; gives the function that stops telling. */
  onText(listener: (text: string) => void): () => void;
  /** The vault's file paths (a hook: the caller re-renders when they change). */
  usePaths(): readonly string[];
  /** A number that changes whenever any vault file changes (a hook). */
  useRevision(): number;
  has(path: string): boolean;
  /** A file's text, or none while unknown. */
  fileText(path: string): string | undefined;
  isImage(path: string): boolean;
  /** An address showing an image file, possibly later. */
  imageUrl(path: string): string | Promise<string | undefined> | undefined;
  /** Opens a file where the host shows files, focused. */
  open(path: string): void;
  /** The best `limit` paths for what was typed in the note picker, by the host's own matching. */
  filterPaths(paths: readonly string[], query: string, limit: number): string[];
}

/** The name of the event a file list sends to a drop target when a file is dropped on it. */
export const FILE_DROP_EVENT = "korvel:file-drop";

/** The dropped file's path and the pointer's position in the window. */
export interface FileDropDetail {
  path: string;
  x: number;
  y: number;
}

/** The type under which a native drag carries a vault path. */
export const PATH_DRAG_TYPE = "application/x-korvel-path";

/**
 * The keys of the application's message catalog that the board shows. The host hands over its
 * catalog lookup; a lookup typed over the whole catalog fits here only if every key exists there.
 */
export type CanvasMessageKey =
  | "canvas.label"
  | "canvas.toolbar"
  | "canvas.addCard"
  | "canvas.addNote"
  | "canvas.addLink"
  | "canvas.addGroup"
  | "canvas.delete"
  | "canvas.zoomIn"
  | "canvas.zoomOut"
  | "canvas.fit"
  | "canvas.color"
  | "canvas.noColor"
  | "canvas.swatch"
  | "canvas.pickNote"
  | "canvas.filter"
  | "canvas.noNotes"
  | "canvas.linkPrompt"
  | "canvas.newCard"
  | "canvas.newGroup"
  | "canvas.missing"
  | "canvas.invalid"
  | "canvas.editAsText"
  | "canvas.startOver"
  | "canvas.hint"
  | "canvas.hintTouch"
  | "canvas.edgeLabel"
  | "canvas.empty"
  | "canvas.node"
  | "canvas.open"
  | "canvas.undo"
  | "canvas.redo"
  | "canvas.role";

export type CanvasTranslate = (key: CanvasMessageKey, values?: Record<string, string | number>) => string;
