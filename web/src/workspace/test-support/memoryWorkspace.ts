// A workspace over memory storage for tests: seeded files, a fake sign-in, a search backend that
// records what it was fed, and a stand-in editor with a text and a selection.
import { MemoryFileSystem, MemoryStateStore, type AuthStatus, type FileSystem, type PageHooks } from "@korvel/sync";
import type { SearchBackend, SearchFile } from "@korvel/search";
import { WorkspaceController, type WorkspaceEditor, type WorkspaceOptions } from "../controller";

export class RecordingSearch implements SearchBackend {
  fed: SearchFile[][] = [];
  closed = false;
  sync(files: SearchFile[]): void {
    this.fed.push(files);
  }
  async search() {
    return { hits: [], ms: 0 };
  }
  close(): void {
    this.closed = true;
  }
}

const quietPage: PageHooks = { onLeave: () => () => undefined, onOnline: () => () => undefined, isOnline: () => true };

const signedOut: AuthStatus = "signedOut";

/** A session that nobody is signed in to, on a page that never hides or goes online, logging nothing. */
export const quietSession = {
  apiBase: "http://127.0.0.1:9",
  deviceName: "Chrome on Linux",
  page: quietPage,
  log: () => undefined,
  auth: { status: () => signedOut, subscribe: () => () => undefined, accessToken: async () => undefined, refresh: async () => false },
} satisfies WorkspaceOptions["session"];

export interface MemoryVault {
  fs: MemoryFileSystem;
  state: MemoryStateStore;
  /** Every write and rename that reached the storage, in order. */
  writes: string[];
  /** The folders a storage that keeps deletes in a trash took whole, in order. */
  trashedFolders: string[];
  storage: NonNullable<WorkspaceOptions["storage"]>;
}

/**
 * A vault copy in memory with these files (text, or bytes for binary files); with `trash`, its
 * storage takes folders whole, as one whose deletes go to the system's trash does.
 */
export async function memoryVault(files: Record<string, string | Uint8Array> = {}, options: { trash?: boolean } = {}): Promise<MemoryVault> {
  const fs = new MemoryFileSystem();
  const state = new MemoryStateStore();
  for (const [name, content] of Object.entries(files)) {
    await fs.writeAtomic(name, typeof content === "string" ? new TextEncoder().encode(content) : content);
  }
  const writes: string[] = [];
  const watched: FileSystem = {
    list: () => fs.list(),
    read: (name) => fs.read(name),
    writeAtomic: (name, bytes) => (writes.push(name), fs.writeAtomic(name, bytes)),
    remove: (name) => fs.remove(name),
    rename: (from, to) => (writes.push(`${from} -> ${to}`), fs.rename(from, to)),
  };
  const trashedFolders: string[] = [];
  if (options.trash) {
    watched.removeFolder = async (folder) => {
      trashedFolders.push(folder);
      for (const e of await fs.list()) if (e.name.startsWith(folder + "/")) await fs.remove(e.name);
    };
  }
  return { fs, state, writes, trashedFolders, storage: async () => ({ fs: watched, state }) };
}

export interface TestWorkspaceOptions extends WorkspaceOptions {
  /** A vault with a server vault that nobody is signed in to: it never syncs, but counts as remote. */
  remote?: boolean;
  memory?: Map<string, string>;
}

/** A controller over the vault; the layout is remembered in the given map. */
export function testWorkspace(vault: MemoryVault, options: TestWorkspaceOptions = {}) {
  const memory = options.memory ?? new Map<string, string>();
  const search = new RecordingSearch();
  const controller = new WorkspaceController(options.remote ? "vault-1" : "local:v1", {
    storage: vault.storage,
    remoteVaultId: options.remote ? "vault-1" : null,
    realtime: false,
    search,
    layoutStorage: { get: (k) => memory.get(k), set: (k, v) => void memory.set(k, v) },
    ...options,
    session: { ...quietSession, ...options.session },
  });
  return { controller, search, memory };
}

export interface FakeEditor extends WorkspaceEditor {
  text: string;
  selection: { anchor: number; head: number };
  focused: number;
  /** What the editor was given, in order: "select 3-5", "paste hello". */
  log: string[];
}

/** A stand-in for the note editor: a plain text with one selection. */
export function fakeEditor(initial = ""): FakeEditor {
  const lineStarts = (text: string) => [0, ...[...text.matchAll(/\n/g)].map((m) => m.index! + 1)];
  const editor: FakeEditor = {
    text: initial,
    selection: { anchor: 0, head: 0 },
    focused: 0,
    log: [],
    view: {
      state: {
        get doc() {
          const starts = lineStarts(editor.text);
          return { length: editor.text.length, lines: starts.length, line: (n: number) => ({ from: starts[n - 1]! }), toString: () => editor.text };
        },
        get selection() {
          const { anchor, head } = editor.selection;
          return { main: { from: Math.min(anchor, head), to: Math.max(anchor, head), empty: anchor === head } };
        },
        replaceSelection: (insert: string) => ({ insert }),
      },
      dispatch(...specs: object[]) {
        for (const spec of specs as { selection?: { anchor: number; head?: number }; insert?: string }[]) {
          if (spec.selection) {
            editor.selection = { anchor: spec.selection.anchor, head: spec.selection.head ?? spec.selection.anchor };
            editor.log.push(`select ${editor.selection.anchor}-${editor.selection.head}`);
          }
          if (spec.insert !== undefined) {
            const { from, to } = editor.view.state.selection.main;
            editor.text = editor.text.slice(0, from) + spec.insert + editor.text.slice(to);
            editor.selection = { anchor: from + spec.insert.length, head: from + spec.insert.length };
            editor.log.push(`paste ${spec.insert}`);
          }
        }
      },
    },
    getDoc: () => editor.text,
    focus: () => void editor.focused++,
  };
  return editor;
}
