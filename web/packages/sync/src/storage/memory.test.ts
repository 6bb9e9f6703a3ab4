// @vitest-environment node
import { describe, expect, it } from "vitest";
import { MemoryFileSystem, MemoryStateStore } from "./memory";
import { webCryptoHasher } from "./clock";

const bytes = (s: string) => new TextEncoder().encode(s);

describe("MemoryFileSystem", () => {
  it("gives increasing times to writes within one millisecond", async () => {
    const fs = new MemoryFileSystem(() => 1000);
    await fs.writeAtomic("a.md", bytes("one"));
    await fs.writeAtomic("a.md", bytes("two"));
    await fs.rename("a.md", "b.md");
    const [entry] = await fs.list();
    expect(entry).toEqual({ name: "b.md", size: 3, mtimeMs: 1002 });
  });

  it("renames onto an existing name, ignores a missing source and missing removals", async () => {
    const fs = new MemoryFileSystem();
    await fs.writeAtomic("a.md", bytes("a"));
    await fs.writeAtomic("b.md", bytes("b"));
    await fs.rename("a.md", "b.md");
    await fs.rename("nothing.md", "c.md");
    await fs.remove("nothing.md");
    expect((await fs.list()).map((e) => e.name)).toEqual(["b.md"]);
    expect(new TextDecoder().decode(await fs.read("b.md"))).toBe("a");
    expect(fs.has("c.md")).toBe(false);
    await expect(fs.read("a.md")).rejects.toThrow("no such file: a.md");
  });

  it.each([
    ["the bytes it holds", "one", bytes("one"), "two"],
    ["other bytes", "one", bytes("on"), "one"],
    ["no file, where there is one", "one", null, "one"],
    ["no file, where there is none", undefined, null, "two"],
    ["bytes, where there is no file", undefined, bytes("one"), undefined],
  ] as const)("writes only while the file holds what the write expects: %s", async (_, stored, expected, after) => {
    const fs = new MemoryFileSystem();
    if (stored !== undefined) await fs.writeAtomic("a.md", bytes(stored));
    const write = fs.writeAtomic("a.md", bytes("two"), expected);
    if (after === "two") await write;
    else await expect(write).rejects.toThrow("changed since it was read: a.md");
    expect(fs.has("a.md") ? new TextDecoder().decode(await fs.read("a.md")) : undefined).toBe(after);
  });

  it("keeps its own copy of written and read bytes", async () => {
    const fs = new MemoryFileSystem();
    const data = bytes("abc");
    await fs.writeAtomic("x", data);
    data[0] = 0;
    const read = await fs.read("x");
    read[1] = 0;
    expect(new TextDecoder().decode(await fs.read("x"))).toBe("abc");
  });
});

describe("MemoryStateStore", () => {
  it("stores and returns deep copies", async () => {
    const store = new MemoryStateStore();
    expect(await store.load()).toBeUndefined();
    const state = { vaultId: "v", cursor: 3, files: { f: { fileId: "f", versionId: "1", path: "a.md", hash: "h", deleted: false } } };
    await store.save(state);
    state.files.f.path = "changed.md";
    const loaded = await store.load();
    expect(loaded?.files.f?.path).toBe("a.md");
    loaded!.cursor = 9;
    expect((await store.load())?.cursor).toBe(3);
  });
});

describe("webCryptoHasher", () => {
  it("gives lower-case hex SHA-256, also of a view into a larger buffer", async () => {
    expect(await webCryptoHasher(bytes("abc"))).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const big = bytes("xxabcxx");
    expect(await webCryptoHasher(big.subarray(2, 5))).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});
