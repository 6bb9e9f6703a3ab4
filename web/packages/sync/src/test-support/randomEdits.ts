// Seeded random edits on two sync clients, then convergence: the same files on both, and every line
// ever typed still somewhere, unless the file holding it was deleted by the client that typed it.
// Used with two web engines (unit tests) and with the web engine beside the companion (end to end).

export interface Client {
  name: string;
  /** Every synced-looking file: path -> text. */
  files(): Promise<Record<string, string>>;
  write(path: string, text: string): Promise<void>;
  remove(path: string): Promise<void>;
  rename(from: string, to: string): Promise<void>;
  sync(): Promise<void>;
}

/** A small, fast, seedable generator (mulberry32). */
export function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const FOLDERS = ["", "inbox/", "projects/", "projects/alpha/"];
const NAMES = ["plan", "ideas", "log", "todo", "notes"];

export interface RandomRun {
  /** Lines typed, by token. */
  typed: Set<string>;
  /** Tokens of files that their own typist deleted: they may be gone. */
  mayBeGone: Set<string>;
  log: string[];
}

export async function randomEdits(clients: [Client, Client], options: { seed: number; rounds: number; opsPerRound?: number }): Promise<RandomRun> {
  const random = seeded(options.seed);
  const pick = <T>(list: T[]): T => list[Math.floor(random() * list.length)]!;
  const run: RandomRun = { typed: new Set(), mayBeGone: new Set(), log: [] };
  let counter = 0;
  const token = (who: string) => {
    const t = `${who}-${options.seed}-${++counter}`;
    run.typed.add(t);
    return t;
  };
  const randomPath = () => `${pick(FOLDERS)}${pick(NAMES)}${Math.floor(random() * 3)}.md`;

  for (let round = 0; round < options.rounds; round++) {
    for (const c of clients) {
      for (let op = 0; op < (options.opsPerRound ?? 3); op++) {
        const files = await c.files();
        const paths = Object.keys(files).sort();
        const keys = new Set(paths.map((p) => p.toLowerCase()));
        const roll = random();
        if (paths.length === 0 || roll < 0.3) {
          const path = randomPath();
          if (keys.has(path.toLowerCase())) continue;
          await c.write(path, `# ${path}\n${token(c.name)}\n`);
          run.log.push(`${round} ${c.name} create ${path}`);
        } else if (roll < 0.7) {
          const path = pick(paths);
          // Lines go in at a random place so that some edits merge and some collide.
          const lines = files[path]!.split("\n");
          const at = Math.floor(random() * lines.length);
          lines.splice(at, 0, token(c.name));
          await c.write(path, lines.join("\n"));
          run.log.push(`${round} ${c.name} edit ${path}@${at}`);
        } else if (roll < 0.88) {
          const from = pick(paths);
          const to = random() < 0.2 ? from.replace(/[^/]+$/, (n) => n[0]!.toUpperCase() + n.slice(1)) : randomPath();
          if (to === from || (keys.has(to.toLowerCase()) && to.toLowerCase() !== from.toLowerCase())) continue;
          await c.rename(from, to);
          run.log.push(`${round} ${c.name} rename ${from} -> ${to}`);
        } else {
          const path = pick(paths);
          for (const line of files[path]!.split("\n")) run.mayBeGone.add(line);
          await c.remove(path);
          run.log.push(`${round} ${c.name} delete ${path}`);
        }
      }
    }
    // Clients skip some syncs, so edits pile up on both sides between meetings.
    const order = random() < 0.5 ? clients : [clients[1], clients[0]];
    for (const c of order) if (random() < 0.6) await c.sync();
  }
  for (const c of [...clients, ...clients]) await c.sync();
  return run;
}

/** Tokens that should still be somewhere in the files but are not. */
export function lostTokens(run: RandomRun, files: Record<string, string>): string[] {
  const all = Object.values(files).join("\n");
  return [...run.typed].filter((t) => !run.mayBeGone.has(t) && !all.includes(t));
}
