// @vitest-environment node
import { describe, expect, it } from "vitest";
import { MemoryFileSystem, MemoryStateStore } from "./storage/memory";
import { hasUnsyncedEdits } from "./unsynced";
import { webCryptoHasher } from "./storage/clock";

const bytes = (s: string) => new TextEncoder().encode(s);

async function copy(files: Record<string, string>, agreed: Record<string, string | null>) {
  const fs = new MemoryFileSystem();
  for (const [name, text] of Object.entries(files)) await fs.writeAtomic(name, bytes(text));
  const state = new MemoryStateStore();
  const entries: Record<string, unknown> = {};
  let n = 0;
  for (const [path, text] of Object.entries(agreed)) {
    const id = `f${n++}`;
    entries[id] = { fileId: id, versionId: "v", path, hash: text === null ? "" : await webCryptoHasher(bytes(text)), deleted: text === null };
  }
  await state.save({ vaultId: "v", cursor: 3, files: entries as never });
  return { fs, state };
}

describe("hasUnsyncedEdits", () => {
  it.each([
    ["everything agreed", { "a.md": "A" }, { "a.md": "A", "gone.md": null }, false],
    ["an edited file", { "a.md": "A2" }, { "a.md": "A" }, true],
    ["a new file", { "a.md": "A", "b.md": "B" }, { "a.md": "A" }, true],
    ["a deleted file", {}, { "a.md": "A" }, true],
    ["a respelled file", { "A.md": "A" }, { "a.md": "A" }, true],
    ["a file revived after a server deletion", { "gone.md": "back" }, { "gone.md": null }, true],
    ["only names sync never takes", { "a.md": "A", "x:y.md": "junk" }, { "a.md": "A" }, false],
  ])("%s", async (_name, files, agreed, expected) => {
    const { fs, state } = await copy(files, agreed);
    expect(await hasUnsyncedEdits(fs, state)).toBe(expected);
  });

  it("counts files of a copy that never synced", async () => {
    const fs = new MemoryFileSystem();
    await fs.writeAtomic("n.md", bytes("x"));
    expect(await hasUnsyncedEdits(fs, new MemoryStateStore())).toBe(true);
    expect(await hasUnsyncedEdits(new MemoryFileSystem(), new MemoryStateStore())).toBe(false);
  });
});
