// CPU time that this process and the processes it started spend over a stretch of work, read from
// /proc, by kind of process and by thread: where a platform's cost per request goes, and whether one
// thread (a page's main thread, the network service's I/O thread) is busy all the time and so bounds
// the work. Linux only; elsewhere a snapshot is empty and no lines are printed.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";

interface ThreadTicks {
  /** The kind of process: "renderer", "network service", "browser", "test server", "driver", ... */
  group: string;
  pid: number;
  /** The thread's name as the kernel keeps it ("CrRendererMain" may show as the program's name). */
  name: string;
  /** user + system clock ticks so far */
  ticks: number;
}

/** Thread id -> its ticks, for this process and every process below it. */
export type CpuSnapshot = Map<number, ThreadTicks>;

const TICKS_PER_SECOND = (() => {
  try {
    return Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
  } catch {
    return 100;
  }
})();

/** The fields of a /proc stat line after the command name, which may hold spaces and parentheses. */
function statFields(text: string): { name: string; fields: string[] } {
  return { name: text.slice(text.indexOf("(") + 1, text.lastIndexOf(")")), fields: text.slice(text.lastIndexOf(")") + 2).split(" ") };
}

function read(path: string): string | undefined {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return undefined;
  }
}

/** This process's descendants, from every process's parent id. */
function descendants(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = read(`/proc/${entry}/stat`);
    if (!stat) continue;
    const parent = Number(statFields(stat).fields[1]);
    children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
  }
  const out: number[] = [];
  const walk = (pid: number) => {
    for (const child of children.get(pid) ?? []) {
      out.push(child);
      walk(child);
    }
  };
  walk(root);
  return out;
}

/** chromium rewrites its command line into one string, so its switches are found by word. */
function group(pid: number, named: ReadonlyMap<number, string>): string {
  if (pid === process.pid) return "driver";
  if (named.has(pid)) return named.get(pid)!;
  const words = (read(`/proc/${pid}/cmdline`) ?? "").split(/[\0 ]/);
  const type = words.find((w) => w.startsWith("--type="))?.slice("--type=".length);
  if (!type) return words.some((w) => w.includes("chrom")) ? "browser" : "other";
  if (type === "utility") {
    const sub = words.find((w) => w.startsWith("--utility-sub-type="));
    if (sub?.includes("NetworkService")) return "network service";
    if (sub?.includes("StorageService")) return "storage service";
  }
  return type;
}

/** `named` gives the kind of the processes the caller knows by id (its servers). */
export function cpuSnapshot(named: ReadonlyMap<number, string> = new Map()): CpuSnapshot {
  const out: CpuSnapshot = new Map();
  if (!existsSync("/proc/self/task")) return out;
  for (const pid of [process.pid, ...descendants(process.pid)]) {
    const kind = group(pid, named);
    let tids: string[];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      const stat = read(`/proc/${pid}/task/${tid}/stat`);
      if (!stat) continue;
      const { name, fields } = statFields(stat);
      out.set(Number(tid), { group: kind, pid, name, ticks: Number(fields[11]) + Number(fields[12]) });
    }
  }
  return out;
}

const ms = (ticks: number) => (ticks * 1000) / TICKS_PER_SECOND;

/**
 * CPU between two snapshots, per request, by kind of process (the most first), each with its
 * busiest thread and how much of the wall time that thread was running.
 */
export function cpuLines(before: CpuSnapshot, after: CpuSnapshot, wallMs: number, requests: number): string[] {
  if (after.size === 0) return [];
  const groups = new Map<string, { ticks: number; busiest?: { name: string; main: boolean; ticks: number } }>();
  for (const [tid, t] of after) {
    const used = t.ticks - (before.get(tid)?.ticks ?? 0);
    if (used <= 0) continue;
    const g = groups.get(t.group) ?? { ticks: 0 };
    g.ticks += used;
    if (!g.busiest || used > g.busiest.ticks) g.busiest = { name: t.name, main: tid === t.pid, ticks: used };
    groups.set(t.group, g);
  }
  const total = [...groups.values()].reduce((n, g) => n + g.ticks, 0);
  const perRequest = (ticks: number) => `${(ms(ticks) / requests).toFixed(2).padStart(5)} ms per request`;
  const busy = (ticks: number) => `${((100 * ms(ticks)) / wallMs).toFixed(0).padStart(3)}%`;
  return [
    `all processes`.padEnd(20) + perRequest(total) + `   (${(ms(total) / 1000).toFixed(1)} s of CPU in ${(wallMs / 1000).toFixed(1)} s)`,
    ...[...groups]
      .sort((a, b) => b[1].ticks - a[1].ticks)
      .filter(([, g]) => ms(g.ticks) / requests >= 0.005)
      .map(([name, g]) => {
        const thread = g.busiest!.main ? "main thread" : `thread ${g.busiest!.name}`;
        return `  ${name}`.padEnd(20) + perRequest(g.ticks) + `   busiest: ${thread} running ${busy(g.busiest!.ticks)} of the time`;
      }),
  ];
}

/**
 * Established TCP connections to a port on this machine's loopback (IPv4), counted from their
 * client ends: how many connections a client keeps open to a server.
 */
export function connectionsTo(port: number): number {
  const table = read("/proc/net/tcp");
  if (!table) return 0;
  const wanted = port.toString(16).toUpperCase().padStart(4, "0");
  let n = 0;
  for (const line of table.split("\n").slice(1)) {
    const [, , remote, state] = line.trim().split(/\s+/);
    // 01 is ESTABLISHED; the remote end of a client's socket is the server's port.
    if (state === "01" && remote?.endsWith(":" + wanted)) n++;
  }
  return n;
}
