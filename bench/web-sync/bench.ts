// Drives the web sync benchmark: figures in Node (search worker on a worker thread, syncs against
// the test server in its own process), then the same in chromium with its first syncs set beside
// Node's and syncs of a vault kept in the browser's database, then the companion's own sync
// benchmark for the first-sync comparison. Around each platform's first sync of 10,000 files it
// reads the CPU of every process involved, so the figures show where a request's cost goes.
// Started by run.mjs, which bundles this file.
import { spawn, execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readdirSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { Worker } from "node:worker_threads";
import { SearchClient, type FromSearchWorker, type WorkerLike } from "../../web/packages/search/src/index";
import { print, printMachine } from "../web-driver";
import { openRuntimePage } from "./cdp";
import {
  FIRST_SYNC_10000, FIRST_SYNC_10000_UPLOADS, FIRST_SYNC_2500, UPLOADS_ALONE, figureLines, indexMemory, requestLines, searchFigures, searchNotes, syncFigures, type Figures, type Requests,
  type SyncTarget,
} from "./figures";
import { connectionsTo, cpuLines, cpuSnapshot, type CpuSnapshot } from "./processCpu";

const [root, pageDir, workerFile] = process.argv.slice(2) as [string, string, string];
const TOKEN = "kv_pat_bench";
const now = () => performance.now();

function nodeWorker(): WorkerLike {
  const w = new Worker(workerFile);
  return {
    postMessage: (m) => w.postMessage(m),
    addEventListener: ((type: string, listener: (e: unknown) => void) =>
      type === "message" ? w.on("message", (data: FromSearchWorker) => listener({ data })) : w.on("error", listener)) as WorkerLike["addEventListener"],
    terminate: () => void w.terminate(),
  };
}

/**
 * The test server as its own process, as the companion's benchmark runs it, with the page's files
 * beside its API on the same origin.
 */
async function startServer(): Promise<{ url: string; pid: number; stop(): void }> {
  const child = spawn(process.execPath, [join(root, "bench/web-sync/server.mjs"), pageDir], { stdio: ["pipe", "pipe", "inherit"] });
  const url = await new Promise<string>((ok, fail) => {
    child.stdout.on("data", (d: Buffer) => {
      const m = /listening on (\S+)/.exec(d.toString());
      if (m) ok(m[1]!);
    });
    child.on("exit", () => fail(new Error("the test server stopped")));
  });
  const state = { users: [{ id: "u1", email: "bench@example.com", password: "pw" }], pats: [{ token: TOKEN, user_id: "u1" }], vaults: [] };
  await fetch(url + "/_test/state", { method: "POST", body: JSON.stringify(state) });
  return { url, pid: child.pid!, stop: () => child.kill() };
}

function target(url: string, mark?: SyncTarget["mark"]): SyncTarget {
  return {
    baseUrl: url,
    token: TOKEN,
    mark,
    hasher: async (bytes) => createHash("sha256").update(bytes).digest("hex"),
    freshVault: async () => {
      const answer = await fetch(url + "/v1/vaults", {
        method: "POST",
        headers: { Authorization: `Bearer ${TOKEN}`, "Content-Type": "application/json" },
        body: JSON.stringify({ name: `bench ${Date.now()}` }),
      });
      return ((await answer.json()) as { id: string }).id;
    },
  };
}

function companionBench(): string | undefined {
  if (process.env.KORVEL_SYNC_BENCH) return process.env.KORVEL_SYNC_BENCH;
  const builds = join(root, "build");
  if (!existsSync(builds)) return undefined;
  for (const dir of readdirSync(builds)) {
    const file = join(builds, dir, "internal/syncclient/kv_sync_bench");
    if (existsSync(file)) return file;
  }
  return undefined;
}

printMachine();
const gc = (globalThis as { gc?: () => void }).gc!;
// In a function of its own, so that the 40 MB of notes are gone before the sync figures.
async function nodeSearch(): Promise<void> {
  const notes = searchNotes();
  const client = new SearchClient(nodeWorker);
  print("Node: search (index on a worker thread)", await searchFigures(client, notes, now));
  client.close();
  print("Node: search index memory", await indexMemory(notes, async () => (gc(), gc(), process.memoryUsage().heapUsed)));
}
await nodeSearch();
gc();

/** The first syncs in chromium beside Node's, and the same for the uploads that bound them. */
function chromiumAgainstNode(node: Figures, chromium: Figures): string[] {
  const rest = (f: Figures) => f.get(FIRST_SYNC_10000)! - f.get(FIRST_SYNC_10000_UPLOADS)!;
  const goals: [string, (f: Figures) => number, string][] = [
    [FIRST_SYNC_10000, (f) => f.get(FIRST_SYNC_10000)!, "goal ≤ 1.5×"],
    [FIRST_SYNC_10000_UPLOADS, (f) => f.get(FIRST_SYNC_10000_UPLOADS)!, "no goal: the platform's cost per request"],
    ["  the rest (the engine's own work)", rest, "no goal"],
    [FIRST_SYNC_2500, (f) => f.get(FIRST_SYNC_2500)!, "no goal"],
    [UPLOADS_ALONE, (f) => f.get(UPLOADS_ALONE)!, "the platform's floor"],
  ];
  return goals.map(([name, figure, goal]) => {
    const c = figure(chromium);
    const n = figure(node);
    return name.padEnd(52) + `chromium ${c.toFixed(0).padStart(6)} ms, Node ${n.toFixed(0).padStart(6)} ms: ${(c / n).toFixed(2)}× (${goal})`;
  });
}

/**
 * The CPU of this process and those it started, read at the edges of the first sync of 10,000
 * files, and the connections its clients hold open at its end (to the servers named by `ports`).
 */
function watchFirstSync(ports: () => [string, number][]) {
  const at: Partial<Record<"start" | "end", CpuSnapshot>> = {};
  let connections: string[] = [];
  let load = 0;
  return {
    mark: async (edge: "start" | "end") => {
      at[edge] = cpuSnapshot(new Map([[server.pid, "test server"]]));
      if (edge !== "end") return;
      connections = ports().map(([to, port]) => `${connectionsTo(port)} ${to}`);
      load = loadavg()[0]!;
    },
    lines: (figures: Figures, requests: Requests): string[] => {
      if (!at.start || !at.end) return [];
      const count = [...requests.values()].reduce((a, b) => a + b, 0);
      const cpu = cpuLines(at.start, at.end, figures.get(FIRST_SYNC_10000)!, count);
      return cpu.length ? [...cpu, `connections open at the end: ${connections.join(", ")}; load average then ${load.toFixed(1)}`] : [];
    },
  };
}

const server = await startServer();
const serverPort = Number(new URL(server.url).port);
const cpuTitle = (platform: string) => `${platform}: CPU of the first sync of 10,000 files by process, from /proc (no goal: where the time goes)`;
try {
  const nodeRequests: Requests = new Map();
  const nodeWatch = watchFirstSync(() => [["from Node to the test server", serverPort]]);
  const node = await syncFigures(target(server.url, nodeWatch.mark), now, nodeRequests);
  print("Node: sync against the test server (memory storage, Node's SHA-256)", figureLines(node));
  print(cpuTitle("Node"), nodeWatch.lines(node, nodeRequests));

  const page = await openRuntimePage(server.url + "/", ["--js-flags=--expose-gc", "--enable-precise-memory-info"]);
  try {
    console.log(`\nchromium ${page.version}`);
    print("chromium: search (index in the korvel-search worker)", await page.evaluate<string[]>("window.bench.search()"));
    print("chromium: search index memory", await page.evaluate<string[]>("window.bench.memory()"));
    const chromiumWatch = watchFirstSync(() => [["from chromium to the test server", serverPort]]);
    await page.bind("benchMark", (edge) => void chromiumWatch.mark(edge as "start" | "end"));
    const answer = await page.evaluate<{ figures: [string, number][]; requests: [string, number][] }>(`window.bench.sync(${JSON.stringify(TOKEN)})`);
    const chromium: Figures = new Map(answer.figures);
    print("chromium: sync against the test server (memory storage)", figureLines(chromium));
    print(cpuTitle("chromium"), chromiumWatch.lines(chromium, new Map(answer.requests)));
    print("chromium against Node", chromiumAgainstNode(node, chromium));
    print("requests of the first sync of 10,000 files (the API has no batch upload: one PUT per new content)", requestLines({ Node: nodeRequests, chromium: new Map(answer.requests) }));
    const database: Figures = new Map(await page.evaluate<[string, number][]>(`window.bench.database(${JSON.stringify(TOKEN)})`));
    print("chromium: sync with the vault in the browser's database (no Node figure: Node has none)", figureLines(database));
  } finally {
    await page.close();
  }
} finally {
  server.stop();
}

const companion = companionBench();
if (companion) {
  const out = await new Promise<string>((ok) => execFile(companion, { timeout: 600_000 }, (_e, stdout, stderr) => ok(stdout + stderr)));
  print(`the companion (${companion})`, out.trim().split("\n"));
} else {
  console.log("\nthe companion's kv_sync_bench was not found (build it, or name it in KORVEL_SYNC_BENCH) for the comparison");
}
