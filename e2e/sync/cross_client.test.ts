// The companion (`korvel sync`, the real program) and the web sync engine (in Node, memory storage)
// sync one server vault: both edit the same notes and the same folder and must end with the same
// files, the same merges and the same conflict copies. Then seeded random edits on both.
// Run by CTest, which names the program in KORVEL_BINARY.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import { hostname, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { device, startServer, webClient, type Device, type Server } from "../../web/packages/sync/src/test-support/server";
import { lostTokens, randomEdits, type Client } from "../../web/packages/sync/src/test-support/randomEdits";
import { systemClock } from "../../web/packages/sync/src/storage/clock";
import { TOKEN } from "../../web/packages/sync/src/test-support/server";

const BINARY = process.env.KORVEL_BINARY;

let srv: Server;
let root: string;
beforeEach(async () => {
  srv = await startServer();
  root = mkdtempSync(join(tmpdir(), "korvel-cross-"));
});
afterEach(async () => {
  await srv.close();
  rmSync(root, { recursive: true, force: true });
});

/** A sync folder of the companion, synced by running the program. */
function companion(name: string): Client & { dir: string; bytes(): Record<string, string> } {
  const dir = join(root, name);
  mkdirSync(dir, { recursive: true });
  const walk = (at: string, prefix = ""): string[] =>
    readdirSync(at, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? walk(join(at, e.name), `${prefix}${e.name}/`) : e.isFile() ? [`${prefix}${e.name}`] : [],
    );
  const read = (encoding: BufferEncoding) => Object.fromEntries(walk(dir).sort().map((p) => [p, readFileSync(join(dir, p)).toString(encoding)]));
  return {
    name,
    dir,
    files: async () => read("utf8"),
    bytes: () => read("base64"),
    async write(path, text) {
      mkdirSync(dirname(join(dir, path)), { recursive: true });
      writeFileSync(join(dir, path), text);
    },
    async remove(path) {
      unlinkSync(join(dir, path));
    },
    async rename(from, to) {
      mkdirSync(dirname(join(dir, to)), { recursive: true });
      renameSync(join(dir, from), join(dir, to));
    },
    sync: () =>
      new Promise<void>((done, fail) => {
        const env = { PATH: process.env.PATH ?? "", HOME: root, KORVEL_TOKEN: TOKEN, KORVEL_SERVER: srv.url, KORVEL_CONFIG_DIR: join(root, "config") };
        execFile(BINARY!, ["sync", "Work", dir], { env, timeout: 60_000 }, (error, _stdout, stderr) =>
          error ? fail(new Error(`korvel sync failed: ${stderr || error.message}`)) : done(),
        );
      }),
  };
}

const STAMP = "\\d{4}-\\d{2}-\\d{2} \\d{4}";

/** The companion's files, once the web device and the server hold exactly the same bytes. */
async function converged(c: ReturnType<typeof companion>, w: Device): Promise<Record<string, string>> {
  expect(await w.files("base64")).toEqual(c.bytes());
  expect(srv.files("base64")).toEqual(c.bytes());
  return c.files();
}

describe.skipIf(!BINARY)("the companion and the web engine on one vault", () => {
  it("end with the same files, merges and conflict copies", async () => {
    const c = companion("folder");
    const w = device(srv.url, "Web", { clock: systemClock });
    const web = webClient(w, "web");

    await c.write("Notes/shared.md", "a\nb\nc\n");
    await c.write("Notes/clash.md", "one\ntwo\n");
    await c.write("Notes/clash2.md", "left\nright\n");
    await c.write("Folder/one.md", "first\n");
    await c.write("Folder/two.md", "second\n");
    await c.write("pic.bin", "\u0000\u0001binary");
    await c.sync();
    await web.sync();
    await converged(c, w);

    // Different lines of one note: merged on whichever side pulls second.
    await c.write("Notes/shared.md", "A\nb\nc\n");
    await web.write("Notes/shared.md", "a\nb\nC\n");
    // The same line of another note: the side that syncs second keeps its text as a copy.
    await web.write("Notes/clash.md", "one\nTWO from web\n");
    await c.write("Notes/clash.md", "one\nTWO from the companion\n");
    await c.write("Notes/clash2.md", "left\nRIGHT from the companion\n");
    // Both change the binary file.
    await c.write("pic.bin", "\u0000\u0002companion");
    await web.write("pic.bin", "\u0000\u0003web");
    // The same folder: the companion renames and adds, the web edits, adds and deletes.
    await c.rename("Folder/one.md", "Folder/uno.md");
    await c.write("Folder/from-companion.md", "c\n");
    await web.write("Folder/one.md", "first\nedited on the web\n");
    await web.write("Folder/from-web.md", "w\n");
    await web.remove("Folder/two.md");

    // clash.md: web commits first, so the companion's text becomes its copy; clash2.md the other way.
    await web.sync();
    await web.write("Notes/clash2.md", "left\nRIGHT from web\n");
    await c.sync();
    await web.sync();
    await c.sync();

    const files = await converged(c, w);

    expect(files["Notes/shared.md"]).toBe("A\nb\nC\n");
    // The web's edit reached the server before the companion's rename: the edited file comes back
    // at its old path and the renamed old text stays beside it, on both sides alike.
    expect(files["Folder/one.md"]).toBe("first\nedited on the web\n");
    expect(files["Folder/uno.md"]).toBe("first\n");
    expect(Object.keys(files).filter((p) => p.startsWith("Folder/")).sort()).toEqual([
      "Folder/from-companion.md",
      "Folder/from-web.md",
      "Folder/one.md",
      "Folder/uno.md",
    ]);
    expect(files["Notes/clash.md"]).toBe("one\nTWO from web\n");
    expect(files["Notes/clash2.md"]).toBe("left\nRIGHT from the companion\n");
    const host = (hostname() || "device").replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const copies = Object.keys(files).filter((p) => p.includes("(conflict ")).sort();
    expect(copies).toHaveLength(3);
    const copy = (pattern: string) => copies.find((p) => new RegExp(`^${pattern}$`).test(p));
    expect(files[copy(`Notes/clash \\(conflict ${host} ${STAMP}\\)\\.md`)!]).toBe("one\nTWO from the companion\n");
    expect(files[copy(`Notes/clash2 \\(conflict Web ${STAMP}\\)\\.md`)!]).toBe("left\nRIGHT from web\n");
    const pic = copy(`pic \\(conflict (Web|${host}) ${STAMP}\\)\\.bin`)!;
    expect([files["pic.bin"], files[pic]].sort()).toEqual(["\u0000\u0002companion", "\u0000\u0003web"]);

    // The companion's edit arrives first: this time the web engine merges.
    await c.write("Notes/shared.md", "A\nb\nC\nfrom the companion\n");
    await web.write("Notes/shared.md", "from the web\nA\nb\nC\n");
    // And the rename arrives first: the companion moves the folder while the web edits inside it.
    for (const name of ["from-companion.md", "from-web.md", "one.md", "uno.md"]) await c.rename(`Folder/${name}`, `Archive/Folder/${name}`);
    await web.write("Folder/from-web.md", "w\nedited in the moved folder\n");
    await c.sync();
    await web.sync();
    await c.sync();
    const moved = await converged(c, w);
    expect(Object.keys(moved).filter((p) => p.startsWith("Folder/"))).toEqual([]);
    expect(moved["Archive/Folder/from-web.md"]).toBe("w\nedited in the moved folder\n");
    expect(moved["Notes/shared.md"]).toBe("from the web\nA\nb\nC\nfrom the companion\n");
    expect(w.events).toContainEqual({ type: "merged", path: "Notes/shared.md" });
    expect(srv.server.log.filter((r) => r.path.endsWith("/commit")).flatMap((r) => JSON.parse(r.body).ops).filter((op: { type: string }) => op.type === "delete")).toHaveLength(1);
  }, 120_000);

  it.each([7, 8])("converge after seeded random edits, renames and deletes (seed %i)", async (seed) => {
    const c = companion("random");
    const w = device(srv.url, "Web", { clock: systemClock });
    const run = await randomEdits([c, webClient(w, "web")], { seed, rounds: 20 });
    const files = await converged(c, w);
    expect(lostTokens(run, files), run.log.join("\n")).toEqual([]);
  }, 180_000);
});
