// The document one board shows: read from its host's text, saved through its host after every
// finished change, replaced by changes made elsewhere, with this board's own undo history.
import { parseCanvas, serializeCanvas, type CanvasDoc } from "./document";
import { CanvasHistory } from "./history";

export interface BoardState {
  /** The document shown; null when the file cannot be read (the board is broken). */
  doc: CanvasDoc | null;
  canUndo: boolean;
  canRedo: boolean;
}

function read(text: string): CanvasDoc | null {
  try {
    return parseCanvas(text);
  } catch {
    return null;
  }
}

export class BoardDocument {
  private state: BoardState;
  private readonly history = new CanvasHistory();
  private lastWritten: string | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    text: string | undefined,
    private readonly write: (text: string) => void,
  ) {
    this.state = { doc: read(text ?? ""), canUndo: false, canRedo: false };
  }

  get(): BoardState {
    return this.state;
  }

  get doc(): CanvasDoc | null {
    return this.state.doc;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(doc: CanvasDoc | null): void {
    this.state = { doc, canUndo: this.history.canUndo, canRedo: this.history.canRedo };
    for (const listener of [...this.listeners]) listener();
  }

  /** Shows a document without saving it: a drag on its way. */
  show(next: CanvasDoc): void {
    this.set(next);
  }

  /**
   * Shows and saves a finished change. With history (the default) the step from `before` (the
   * document shown, unless a drag says where it began) to `next` can be undone.
   */
  commit(next: CanvasDoc, options: { history?: boolean; before?: CanvasDoc } = {}): void {
    const before = options.before ?? this.state.doc;
    if (options.history !== false && before) this.history.record(before, next);
    this.save(next);
  }

  private save(next: CanvasDoc): void {
    const text = serializeCanvas(next);
    this.lastWritten = text;
    this.set(next);
    this.write(text);
  }

  /** The file's text as changed elsewhere. Our own save coming back is not read again. */
  receive(text: string): void {
    if (text === this.lastWritten) return;
    this.set(read(text));
  }

  undo(): void {
    const doc = this.state.doc;
    const next = doc && this.history.undo(doc);
    if (next) this.save(next);
  }

  redo(): void {
    const doc = this.state.doc;
    const next = doc && this.history.redo(doc);
    if (next) this.save(next);
  }

  /** Replaces a file that cannot be read with an empty canvas. */
  startOver(): void {
    this.save({ nodes: [], edges: [] });
  }
}
