// The import dialog's work against a vault in memory: reading a folder or a zip, the proposed target,
// the plan, writing with progress, and refusals of what cannot be read.
import { afterEach, describe, expect, it } from "vitest";
import { strToU8, zipSync } from "fflate";
import type { WorkspaceController } from "../controller";
import { memoryVault, testWorkspace } from "../test-support/memoryWorkspace";
import { ImportModel, IMPORT_PROGRESS_STEP } from "./importModel";
import type { PickedFile } from "./importRead";

let stop: (() => void) | undefined;
afterEach(() => stop?.());

async function model(seed: Record<string, string> = {}) {
  const vault = await memoryVault(seed);
  const { controller: c } = testWorkspace(vault);
  await c.start();
  stop = () => c.stop();
  return { c, vault, m: new ImportModel(c) };
}

/** A file as a folder picker hands it over, counting how often it was read. */
function picked(path: string, text: string | Uint8Array, reads: string[] = []): PickedFile {
  const bytes = typeof text === "string" ? strToU8(text) : text;
  return {
    name: path.split("/").pop()!,
    size: bytes.length,
    webkitRelativePath: path,
    arrayBuffer: async () => (reads.push(path), bytes.slice().buffer),
  };
}

const zipFile = (name: string, files: Record<string, Uint8Array>) => new File([zipSync(files) as BlobPart], name);
const text = (c: WorkspaceController, path: string) => c.session.text(path);

describe("reading a source", () => {
  it("reads a folder's notes only, lists the rest by size, and proposes the top of an empty vault", async () => {
    const { m } = await model();
    const reads: string[] = [];
    const progress: number[] = [];
    m.state.subscribe((s) => s.reading && progress.push(s.reading.done));
    const files = [picked("Notes/a.md", "# A", reads), picked("Notes/pic.png", new Uint8Array(300), reads), ...Array.from({ length: 20 }, (_, i) => picked(`Notes/n${i}.md`, "x", reads))];
    await m.chooseFolder(files);
    const s = m.state.get();
    expect([s.name, s.folder, s.error]).toEqual(["Notes", "", null]);
    expect(reads).not.toContain("Notes/pic.png");
    expect(s.entries!.find((e) => e.path === "Notes/pic.png")).toMatchObject({ size: 300, data: new Uint8Array(0) });
    // Progress after each batch of 16.
    expect(progress).toEqual([0, 16, 22]);
    expect(m.plan()!.skipped).toEqual([{ path: "Notes/pic.png", reason: "not a note (.md) or canvas (.canvas)" }]);
  });

  it("proposes a folder named after the zip, less its extension in any case, in a vault that has files", async () => {
    const { m } = await model({ "Old.md": "" });
    await m.chooseZip(zipFile("Export.ZIP", { "Export/a.md": strToU8("a"), "Export/b.canvas": strToU8("{}") }));
    expect([m.state.get().name, m.state.get().folder]).toEqual(["Export.ZIP", "Export"]);
    expect(m.plan()!.files.map((f) => f.path)).toEqual(["Export/a.md", "Export/b.canvas"]);
  });

  it.each([
    ["a zip bomb", zipFile("bomb.zip", { "bomb.md": new Uint8Array(8 * 1024 * 1024) }), "Could not read bomb.zip: “bomb.md” unpacks to more than 100 times its packed size, which no note does"],
    ["a damaged zip", new File([strToU8("PK but not really")], "broken.zip"), "Could not read broken.zip: the zip is damaged or is not a zip file"],
  ])("refuses %s with a clear message and keeps the dialog's earlier choice away", async (_name, file, message) => {
    const { m } = await model();
    await m.chooseZip(file);
    expect(m.state.get()).toMatchObject({ error: message, entries: null, reading: null });
  });

  it("never unpacks an entry whose name climbs out of the import", async () => {
    const { m } = await model();
    await m.chooseZip(zipFile("evil.zip", { "../escape.md": strToU8("x"), "ok.md": strToU8("fine") }));
    const entry = m.state.get().entries!.find((e) => e.path === "../escape.md")!;
    expect(entry.data).toEqual(new Uint8Array(0));
    expect(m.plan()!.skipped).toEqual([{ path: "../escape.md", reason: "name not allowed in a vault" }]);
    expect(m.plan()!.files.map((f) => f.path)).toEqual(["ok.md"]);
  });
});

describe("names that begin with a dot folder", () => {
  const skippedName = (path: string) => ({ path, reason: "name not allowed in a vault" });
  it.each([
    ["all under ./", { "./Ideas.md": "ideas", "./Plans/2026.md": "plans" }, { "Ideas.md": "ideas", "Plans/2026.md": "plans" }, []],
    ["./ beside ../", { "./Ideas.md": "ideas", "../evil.md": "x" }, { "Ideas.md": "ideas" }, [skippedName("../evil.md")]],
    ["all under ../", { "../Ideas.md": "x", "../Plans/2026.md": "y" }, {}, [skippedName("../Ideas.md"), skippedName("../Plans/2026.md")]],
    ["all under ..\\", { "..\\Ideas.md": "x", "..\\Plans\\2026.md": "y" }, {}, [skippedName("..\\Ideas.md"), skippedName("..\\Plans\\2026.md")]],
    ["a wrapper with ./ inside", { "Export/./a.md": "a", "Export/b.md": "b" }, { "b.md": "b" }, [skippedName("Export/./a.md")]],
  ])("a zip with entries %s imports each note with its text and never a name that climbs out", async (_name, zipped, imported, skipped) => {
    const { m, c } = await model();
    await m.chooseZip(zipFile("x.zip", Object.fromEntries(Object.entries(zipped).map(([p, t]) => [p, strToU8(t)]))));
    const plan = m.plan()!;
    expect(plan.skipped).toEqual(skipped);
    expect(Object.fromEntries(plan.files.map((f) => [f.path, new TextDecoder().decode(f.data)]))).toEqual(imported);
    await m.run();
    expect(Object.fromEntries(c.session.store.get().paths.map((p) => [p, text(c, p)]))).toEqual(imported);
  });
});

describe("importing", () => {
  it("numbers a name the vault has, leaves the existing note alone, and syncs after", async () => {
    const { m, c } = await model({ "Note.md": "mine" });
    await m.chooseFolder([picked("In/Note.md", "theirs")]);
    m.setFolder("");
    expect(m.plan()!.files.map((f) => f.path)).toEqual(["Note 2.md"]);
    await m.run();
    expect([text(c, "Note.md"), text(c, "Note 2.md")]).toEqual(["mine", "theirs"]);
    expect(m.state.get()).toMatchObject({ importing: null, done: { source: "markdown" } });
  });

  it("redraws the progress every 25 files and at the end", async () => {
    const { m, c } = await model();
    await m.chooseFolder(Array.from({ length: 60 }, (_, i) => picked(`F/n${String(i).padStart(2, "0")}.md`, `${i}`)));
    const seen: number[] = [];
    m.state.subscribe((s) => s.importing && seen.push(s.importing.done));
    await m.run();
    expect(seen).toEqual([0, IMPORT_PROGRESS_STEP, 2 * IMPORT_PROGRESS_STEP, 60]);
    expect(c.session.store.get().paths).toHaveLength(60);
  });
});
