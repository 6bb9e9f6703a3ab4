// A vault's local copy and sync state in plain memory, where no browser database exists (tests,
// Node tools, pages with storage blocked).
import { FileChangedError, MissingFileError, type FileSystem, type LocalEntry, type StateStore, type SyncState } from "../types";
import { MtimeCounter } from "./clock";

interface Stored {
  data: Uint8Array;
  mtimeMs: number;
}

export class MemoryFileSystem implements FileSystem {
  private readonly files = new Map<string, Stored>();
  private readonly times: MtimeCounter;

  constructor(now?: () => number) {
    this.times = new MtimeCounter(now);
  }

  async list(): Promise<LocalEntry[]> {
    return [...this.files].map(([name, f]) => ({ name, size: f.data.byteLength, mtimeMs: f.mtimeMs }));
  }

  async read(name: string): Promise<Uint8Array> {
    const f = this.files.get(name);
    if (!f) throw new MissingFileError(name);
    return f.data.slice();
  }

  async writeAtomic(name: string, bytes: Uint8Array, expected?: Uint8Array | null): Promise<void> {
    if (expected !== undefined && !sameBytes(this.files.get(name)?.data ?? null, expected)) throw new FileChangedError(name);
    this.files.set(name, { data: bytes.slice(), mtimeMs: this.times.next() });
  }

  async remove(name: string): Promise<void> {
    this.files.delete(name);
  }

  async rename(from: string, to: string): Promise<void> {
    const f = this.files.get(from);
    if (!f) return;
    this.files.delete(from);
    this.files.set(to, { data: f.data, mtimeMs: this.times.next() });
  }

  has(name: string): boolean {
    return this.files.has(name);
  }
}

function sameBytes(a: Uint8Array | null, b: Uint8Array | null): boolean {
  if (a === null || b === null) return a === b;
  return a.byteLength === b.byteLength && a.every((byte, i) => byte === b[i]);
}

export class MemoryStateStore implements StateStore {
  private stored: SyncState | undefined;

  async load(): Promise<SyncState | undefined> {
    return this.stored === undefined ? undefined : structuredClone(this.stored);
  }

  async save(state: SyncState): Promise<void> {
    this.stored = structuredClone(state);
  }
}
