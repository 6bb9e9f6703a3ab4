// The measurements themselves, the same in Node and in chromium: the search index over 10,000 notes
// of about 5 KB behind a SearchBackend (the worker client), and syncs of memory vaults against the
// test server, with the uploads alone that bound a first sync, and of a vault in the browser's
// database where there is one. Each returns figures; nothing here judges them.
import { SearchIndex, type SearchBackend } from "../../web/packages/search/src/index";
import {
  HttpTransport, IndexedDbFileSystem, IndexedDbStateStore, MemoryFileSystem, MemoryStateStore, SyncEngine, SyncStuckError, UPLOAD_WIDTH,
  deleteVaultDatabase, openVaultDatabase, webCryptoHasher, type FileSystem, type Hasher, type HttpClient, type StateStore,
} from "../../web/packages/sync/src/index";
import { spread } from "../web-stats";
// @ts-expect-error plain JavaScript fixtures shared with the web-core benchmark
import { vault, rng } from "../web-core/fixtures.mjs";

export interface Note {
  path: string;
  content: string;
}

export function searchNotes(): Note[] {
  return (vault({ notes: 10_000, bigNotes: 0, attachments: 0 }) as Note[]).filter((f) => f.content !== undefined);
}

function stats(name: string, samples: number[]): string {
  return `${name.padEnd(34)} ${spread(samples)}   (${samples.length} queries)`;
}

/** Queries of four kinds drawn from the notes themselves. */
export function queries(notes: Note[]): Record<string, string[]> {
  const r = rng(99);
  const words: string[] = [];
  const pairs: string[] = [];
  for (let i = 0; i < 400; i++) {
    const text = notes[r.below(notes.length)]!.content;
    const tokens = text.toLowerCase().match(/[a-z]{4,}/g) ?? [];
    if (tokens.length < 2) continue;
    const at = r.below(tokens.length - 1);
    words.push(tokens[at]!);
    pairs.push(`"${tokens[at]} ${tokens[at + 1]}"`);
  }
  const tags = ["project", "project/alpha", "status/todo", "reading", "area/money", "travel"];
  return {
    terms: words.slice(0, 200),
    "prefixes (3 letters)": words.slice(0, 200).map((w) => w.slice(0, 3)),
    phrases: pairs.slice(0, 200),
    "tag filters (+ a term)": words.slice(0, 200).map((w, i) => `tag:${tags[i % tags.length]} ${i % 2 ? w : ""}`.trim()),
  };
}

/** Build time through the backend (until the first query answers) and query times by kind. */
export async function searchFigures(backend: SearchBackend, notes: Note[], now: () => number): Promise<string[]> {
  const out: string[] = [];
  const megabytes = notes.reduce((n, f) => n + f.content.length, 0) / 1048576;
  const t0 = now();
  await backend.sync(notes);
  await backend.search("zzzz", 1);
  out.push(`search index build, ${notes.length} notes (${megabytes.toFixed(1)} MB)`.padEnd(52) + `${(now() - t0).toFixed(0).padStart(7)} ms`);
  for (const [kind, list] of Object.entries(queries(notes))) {
    const inWorker: number[] = [];
    const roundTrip: number[] = [];
    let hits = 0;
    for (const q of list) {
      const t = now();
      const result = await backend.search(q, 50);
      roundTrip.push(now() - t);
      inWorker.push(result.ms);
      hits += result.hits.length;
    }
    out.push(stats(`query ${kind}, in the worker`, inWorker));
    out.push(stats(`query ${kind}, round trip`, roundTrip) + `   ${(hits / list.length).toFixed(1)} hits each`);
  }
  return out;
}

/** Heap held by an index of the notes beyond the note texts, per 1,000 notes. */
export async function indexMemory(notes: Note[], heapUsed: () => Promise<number>): Promise<string[]> {
  const before = await heapUsed();
  const index = new SearchIndex();
  for (const n of notes) index.set(n.path, n.content);
  const after = await heapUsed();
  const text = notes.reduce((n, f) => n + f.content.length, 0);
  const perThousand = ((after - before) / notes.length) * 1000;
  return [
    `search index memory beyond the texts`.padEnd(52) + `${(perThousand / 1048576).toFixed(2).padStart(7)} MB per 1,000 notes` +
      `   (texts ${((text / notes.length) * 1000 / 1048576).toFixed(2)} MB per 1,000 as characters; ${index.size} notes)`,
  ];
}

/** The companion benchmark's note shape: a heading and 5 to 24 short tagged lines. */
export function syncNote(i: number, r = rng(42 + i)): string {
  let s = `# Note ${i}\n\n`;
  const lines = 5 + r.below(20);
  for (let l = 0; l < lines; l++) s += `Line ${l} of note ${i} #tag${r.below(50)}\n`;
  return s;
}

export interface SyncTarget {
  baseUrl: string;
  token: string;
  /** Gives a fresh, empty server vault id. */
  freshVault(): Promise<string>;
  /** The platform's SHA-256 when it is not WebCrypto's (Node's own is much faster there). */
  hasher?: Hasher;
  /** Told just before and just after the timed first sync of 10,000 files, outside its time. */
  mark?(edge: "start" | "end"): Promise<void>;
}

async function timed(now: () => number, fn: () => Promise<unknown>): Promise<number> {
  const t = now();
  await fn();
  return now() - t;
}

/** Requests sent, by method and route ("PUT /blobs/{hash}"). */
export type Requests = Map<string, number>;

/**
 * How long a sync's rounds spent uploading: from each blob check's answer to the commit after it,
 * summed. Only requests for contents go out in that time, so it is what the platform's cost per
 * request bounds; the rest of a sync is the engine's own work and its few other requests.
 */
interface UploadTime {
  ms: number;
  since?: number;
}

/**
 * The platform's fetch, counting each request by its kind and timing the uploads. Cheap string
 * work only, as it runs inside a timed sync.
 */
function counting(requests: Requests, uploads: UploadTime, now: () => number): HttpClient {
  return (url, init) => {
    const path = new URL(url).pathname;
    let route = path.slice(path.indexOf("/", "/v1/vaults/".length));
    if (route.startsWith("/blobs/") && route !== "/blobs/check") route = "/blobs/{hash}";
    else if (route.startsWith("/uploads/")) route = route.endsWith("/finish") ? "/uploads/{id}/finish" : "/uploads/{id}";
    const kind = `${init.method ?? "GET"} ${route}`;
    requests.set(kind, (requests.get(kind) ?? 0) + 1);
    if (kind === "POST /commit" && uploads.since !== undefined) {
      uploads.ms += now() - uploads.since;
      uploads.since = undefined;
    }
    const answer = globalThis.fetch(url, init);
    if (kind !== "POST /blobs/check") return answer;
    return answer.then((response) => {
      uploads.since ??= now();
      return response;
    });
  };
}

function engine(target: SyncTarget, vaultId: string, fs: FileSystem, state: StateStore, fetch?: HttpClient): SyncEngine {
  const transport = new HttpTransport({ baseUrl: target.baseUrl, vaultId, token: async () => target.token, fetch });
  return new SyncEngine({ vaultId, fs, state, transport, deviceName: "bench", hasher: target.hasher });
}

/**
 * The requests a first sync cannot do without, alone: the contents of `count` notes put into a fresh
 * vault through the same transport, as many at once as the engine sends, with nothing read, listed
 * or committed. What a first sync takes beyond this is the engine's.
 */
async function uploadsAlone(target: SyncTarget, count: number, now: () => number): Promise<number> {
  const vaultId = await target.freshVault();
  const transport = new HttpTransport({ baseUrl: target.baseUrl, vaultId, token: async () => target.token });
  const hasher = target.hasher ?? webCryptoHasher;
  const enc = new TextEncoder();
  const blobs = await Promise.all(Array.from({ length: count }, async (_, i) => {
    const bytes = enc.encode(syncNote(i));
    return { bytes, hash: await hasher(bytes) };
  }));
  let next = 0;
  return timed(now, () =>
    Promise.all(Array.from({ length: UPLOAD_WIDTH }, async () => {
      while (next < blobs.length) {
        const { bytes, hash } = blobs[next++]!;
        await transport.upload(hash, bytes);
      }
    })),
  );
}

/** Timed figures by name, in the order measured. */
export type Figures = Map<string, number>;

export const FIRST_SYNC_2500 = "first sync of 2,500 files";
export const FIRST_SYNC_10000 = "first sync of 10,000 files (two runs)";
export const UPLOADS_ALONE = "uploads alone of the 2,500 files' contents";
export const FIRST_SYNC_10000_UPLOADS = "  of which uploading (blob checks to commits)";

/**
 * The sync figures; `requests` is filled with the requests of the first sync of 10,000 files, as
 * the number of requests bounds what a platform with a high cost per request can reach.
 */
export async function syncFigures(target: SyncTarget, now: () => number, requests: Requests): Promise<Figures> {
  const out: Figures = new Map();
  const enc = new TextEncoder();

  const small = await target.freshVault();
  const fs1 = new MemoryFileSystem();
  for (let i = 0; i < 2500; i++) await fs1.writeAtomic(`n/${i}.md`, enc.encode(syncNote(i)));
  out.set(FIRST_SYNC_2500, await timed(now, () => engine(target, small, fs1, new MemoryStateStore()).sync()));
  out.set(UPLOADS_ALONE, await uploadsAlone(target, 2500, now));

  const big = await target.freshVault();
  const fs2 = new MemoryFileSystem();
  const state = new MemoryStateStore();
  for (let i = 0; i < 10_000; i++) await fs2.writeAtomic(`f${i % 100}/${i}.md`, enc.encode(syncNote(i)));
  const uploads: UploadTime = { ms: 0 };
  const e = engine(target, big, fs2, state, counting(requests, uploads, now));
  // More than 9,000 new files take two syncs (ten rounds of a thousand each).
  await target.mark?.("start");
  out.set(FIRST_SYNC_10000, await timed(now, () => e.sync().catch((err) => (err instanceof SyncStuckError ? e.sync() : Promise.reject(err)))));
  await target.mark?.("end");
  out.set(FIRST_SYNC_10000_UPLOADS, uploads.ms);
  out.set("no-change sync of 10,000 files", await timed(now, () => e.sync()));
  out.set("no-change sync of 10,000 files, new engine", await timed(now, () => engine(target, big, fs2, state).sync()));
  return out;
}

/**
 * The first sync of the 2,500 files with the vault in the browser's database, as the web interface
 * keeps it, and the syncs after it that find nothing to do: what the storage adds to the memory
 * figures. Only where there is IndexedDB.
 */
export async function databaseFigures(target: SyncTarget, now: () => number): Promise<Figures> {
  const out: Figures = new Map();
  const enc = new TextEncoder();
  const vaultId = await target.freshVault();
  const name = `bench-${vaultId}`;
  const db = await openVaultDatabase(name);
  try {
    const fs = new IndexedDbFileSystem(db);
    const state = new IndexedDbStateStore(db);
    for (let i = 0; i < 2500; i++) await fs.writeAtomic(`n/${i}.md`, enc.encode(syncNote(i)));
    const e = engine(target, vaultId, fs, state);
    out.set(`${FIRST_SYNC_2500}, browser database`, await timed(now, () => e.sync()));
    out.set("no-change sync of 2,500 files, browser database", await timed(now, () => e.sync()));
    out.set("no-change sync of 2,500 files, browser database, new engine", await timed(now, () => engine(target, vaultId, fs, state).sync()));
  } finally {
    db.close();
    await deleteVaultDatabase(name);
  }
  return out;
}

/** One line per kind of request, the most frequent first, with each platform's count. */
export function requestLines(byPlatform: Record<string, Requests>): string[] {
  const kinds = new Map<string, number>();
  for (const requests of Object.values(byPlatform)) for (const [kind, n] of requests) kinds.set(kind, Math.max(n, kinds.get(kind) ?? 0));
  const total = (requests: Requests) => [...requests.values()].reduce((a, b) => a + b, 0);
  const row = (name: string, count: (r: Requests) => number) =>
    name.padEnd(52) + Object.entries(byPlatform).map(([platform, r]) => `${platform} ${String(count(r)).padStart(6)}`).join("   ");
  return [
    ...[...kinds].sort((a, b) => b[1] - a[1]).map(([kind]) => row(kind, (r) => r.get(kind) ?? 0)),
    row("all requests", total),
  ];
}

/** One line per figure. */
export function figureLines(figures: Figures): string[] {
  return [...figures].map(([name, ms]) => name.padEnd(52) + `${ms.toFixed(1).padStart(9)} ms`);
}
