// The Node test server in-process, and "devices" (memory storage plus an engine) that sync with it.
import { TestServer } from "../../../../../testserver/server.js";
import { SyncEngine, type EngineOptions, type SyncEvent } from "../engine";
import { MemoryFileSystem, MemoryStateStore } from "../storage/memory";
import { HttpTransport } from "../transport";
import type { Clock } from "../types";
import type { WebSocketLike } from "../session";
import type { Client } from "./randomEdits";

export const VAULT = "0190a6f4-0000-7000-8000-00000000000a";
export const TOKEN = "kv_pat_robot";
const USER = "0190a6f4-0000-7000-8000-000000000001";

export function baseState(): Record<string, unknown> {
  return {
    users: [{ id: USER, email: "ada@example.com", password: "pw" }],
    pats: [{ token: TOKEN, user_id: USER }],
    vaults: [{ id: VAULT, name: "Work" }],
  };
}

export interface Server {
  url: string;
  server: TestServer;
  /** The server's live files, by path, in order: path -> content (UTF-8, or the encoding named). */
  files(encoding?: BufferEncoding): Record<string, string>;
  write(w: Record<string, unknown> | Record<string, unknown>[]): void;
  fault(f: Record<string, unknown>): void;
  close(): Promise<void>;
}

/** A test server's live files of the vault, by path in order: path -> content (UTF-8, or the encoding named). */
export function vaultFiles(server: TestServer, encoding: BufferEncoding = "utf8"): Record<string, string> {
  const vault = server.vaultData(VAULT);
  const out: [string, string][] = [];
  for (const id of vault.files.keys()) {
    const v = vault.current(id);
    if (!v.deleted) out.push([v.path, vault.blobs.get(v.blob_hash).toString(encoding)]);
  }
  return Object.fromEntries(out.sort(([a], [b]) => (a < b ? -1 : 1)));
}

export async function startServer(): Promise<Server> {
  const server = new TestServer(baseState());
  const port = await server.listen(0);
  return {
    url: `http://127.0.0.1:${port}`,
    server,
    files: (encoding) => vaultFiles(server, encoding),
    write(w) {
      for (const one of ([] as Record<string, unknown>[]).concat(w)) {
        const out = server.serverWrite({ vault_id: VAULT, ...one });
        if (out.conflicts) throw new Error("server write conflicted: " + JSON.stringify(out));
      }
    },
    fault: (f) => void server.faults.push(f),
    close: () => server.close(),
  };
}

/** A clock whose time is set by the test and whose sleeps return at once (and are counted). */
export function fixedClock(iso = "2026-03-07T09:05:00"): Clock & { slept: number[] } {
  const slept: number[] = [];
  return { now: () => new Date(iso), sleep: async (ms) => void slept.push(ms), slept };
}

export interface Device {
  fs: MemoryFileSystem;
  state: MemoryStateStore;
  engine: SyncEngine;
  events: SyncEvent[];
  put(path: string, text: string): Promise<void>;
  get(path: string): Promise<string>;
  /** Every stored file, by name in order: name -> content (UTF-8 text, or base64). */
  files(encoding?: "base64"): Promise<Record<string, string>>;
  /** A new engine over the same storage, as after a reload. */
  reopen(): void;
}

export function device(url: string, name: string, options: Partial<EngineOptions> = {}): Device {
  const fs = new MemoryFileSystem();
  const state = new MemoryStateStore();
  const events: SyncEvent[] = [];
  const make = () =>
    new SyncEngine({
      vaultId: VAULT,
      fs,
      state,
      transport: new HttpTransport({ baseUrl: url, vaultId: VAULT, token: async () => TOKEN }),
      deviceName: name,
      clock: fixedClock(),
      onEvent: (e) => events.push(e),
      ...options,
    });
  const d: Device = {
    fs,
    state,
    engine: make(),
    events,
    put: (path, text) => fs.writeAtomic(path, new TextEncoder().encode(text)),
    get: async (path) => new TextDecoder().decode(await fs.read(path)),
    async files(encoding) {
      const out: Record<string, string> = {};
      for (const e of (await fs.list()).sort((a, b) => (a.name < b.name ? -1 : 1))) {
        out[e.name] = encoding === "base64" ? Buffer.from(await fs.read(e.name)).toString("base64") : await d.get(e.name);
      }
      return out;
    },
    reopen() {
      d.engine = make();
    },
  };
  return d;
}

/** A websocket for Node 20, which has none built in: the test server's own client library. */
export async function nodeWebSocket(): Promise<(url: string) => WebSocketLike> {
  // @ts-expect-error the test server's copy of ws ships no type declarations
  const { default: WebSocket } = await import("../../../../../testserver/node_modules/ws/index.js");
  return (url) => new WebSocket(url) as WebSocketLike;
}

/** A device as one of the random-edit clients. */
export function webClient(d: Device, name: string): Client {
  return {
    name,
    files: () => d.files(),
    write: (path, text) => d.put(path, text),
    remove: (path) => d.fs.remove(path),
    rename: (from, to) => d.fs.rename(from, to),
    sync: () => d.engine.sync(),
  };
}
