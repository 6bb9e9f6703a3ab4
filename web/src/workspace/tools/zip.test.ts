// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { Inflate, strToU8, zipSync } from "fflate";
import { ZIP_LIMITS, ZipError, bytesSource, listZip, unpackZip, type ZipLimits, type ZipProblem, type ZipSource } from "./zip";

const text = (s: string) => strToU8(s);
const decode = (b: Uint8Array | undefined) => (b ? new TextDecoder().decode(b) : undefined);

/** A source that remembers every range read from it. */
function recording(bytes: Uint8Array): ZipSource & { reads: [number, number][] } {
  const inner = bytesSource(bytes);
  const reads: [number, number][] = [];
  return { size: inner.size, reads, read: (offset, length) => (reads.push([offset, length]), inner.read(offset, length)) };
}

async function refusal(bytes: Uint8Array, limits: Partial<ZipLimits> = {}, want: (p: string) => boolean = () => true): Promise<ZipProblem> {
  try {
    await unpackZip(bytesSource(bytes), want, { ...ZIP_LIMITS, ...limits });
  } catch (error) {
    if (error instanceof ZipError) return error.problem;
    throw error;
  }
  throw new Error("not refused");
}

/** Offsets of a signature in the bytes (for patching a made archive's records). */
function find(bytes: Uint8Array, signature: number): number[] {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out: number[] = [];
  for (let i = 0; i + 4 <= bytes.length; i++) if (v.getUint32(i, true) === signature) out.push(i);
  return out;
}

/** Bytes that do not compress (packed larger than one slice of the inflater). */
function noise(length: number): Uint8Array {
  let x = 2463534242;
  return new Uint8Array(length).map(() => ((x ^= x << 13), (x ^= x >>> 17), (x ^= x << 5), x & 0xff));
}

const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;

/** A stored archive written by hand, with ZIP64 sizes and raw name bytes when asked. */
function handMade(files: { name: Uint8Array; data: Uint8Array; utf8?: boolean }[], zip64 = false): Uint8Array {
  const parts: Uint8Array[] = [];
  const central: Uint8Array[] = [];
  let offset = 0;
  for (const f of files) {
    const local = new Uint8Array(30);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, LOCAL, true);
    lv.setUint16(26, f.name.length, true);
    parts.push(local, f.name, f.data);
    const extra = zip64 ? new Uint8Array(4 + 24) : new Uint8Array(0);
    const entry = new Uint8Array(46);
    const ev = new DataView(entry.buffer);
    ev.setUint32(0, CENTRAL, true);
    ev.setUint16(8, f.utf8 ? 0x800 : 0, true);
    ev.setUint32(16, crc(f.data), true);
    ev.setUint32(20, zip64 ? 0xffffffff : f.data.length, true);
    ev.setUint32(24, zip64 ? 0xffffffff : f.data.length, true);
    ev.setUint16(28, f.name.length, true);
    ev.setUint16(30, extra.length, true);
    ev.setUint32(42, zip64 ? 0xffffffff : offset, true);
    if (zip64) {
      const xv = new DataView(extra.buffer);
      xv.setUint16(0, 1, true);
      xv.setUint16(2, 24, true);
      xv.setBigUint64(4, BigInt(f.data.length), true);
      xv.setBigUint64(12, BigInt(f.data.length), true);
      xv.setBigUint64(20, BigInt(offset), true);
    }
    central.push(entry, f.name, extra);
    offset += 30 + f.name.length + f.data.length;
  }
  const dirSize = central.reduce((n, p) => n + p.length, 0);
  const end = new Uint8Array(22);
  const endView = new DataView(end.buffer);
  endView.setUint32(0, 0x06054b50, true);
  endView.setUint16(8, files.length, true);
  endView.setUint16(10, files.length, true);
  endView.setUint32(12, dirSize, true);
  endView.setUint32(16, offset, true);
  const all = [...parts, ...central, end];
  const out = new Uint8Array(all.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of all) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function crc(data: Uint8Array): number {
  let c = 0xffffffff;
  for (const byte of data) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

describe("unpacking a zip", () => {
  it("inflates the wanted entries, lists the others with their size unread, and leaves folders out", async () => {
    const zip = zipSync({ "Vault/": new Uint8Array(0), "Vault/a.md": text("# A\n".repeat(50)), "Vault/pic.png": new Uint8Array(5000) });
    const source = recording(zip);
    const entries = await unpackZip(source, (p) => p.endsWith(".md"));
    expect(entries.map((e) => [e.path, e.size, decode(e.data)?.length])).toEqual([
      ["Vault/a.md", 200, 200],
      ["Vault/pic.png", 5000, undefined],
    ]);
    // The picture lies past the note: of the reads of entries (those ending before the directory),
    // none reached its bytes.
    const [, , picture] = find(zip, LOCAL);
    const directory = find(zip, CENTRAL)[0]!;
    const entryReads = source.reads.filter(([offset, length]) => offset + length <= directory);
    expect(entryReads.length).toBeGreaterThan(0);
    expect(entryReads.filter(([offset, length]) => offset + length > picture! + 30 + "Vault/pic.png".length)).toEqual([]);
  });

  it("reads the notes of an archive in a few large reads, and skips over a large picture between them", async () => {
    const files: Record<string, Uint8Array> = {};
    for (let i = 0; i < 300; i++) files[`Pages/Page ${i}.md`] = text(`# Page ${i}\n\nSome text of page ${i}.\n`);
    files["Pages/photo.jpg"] = new Uint8Array(1024 * 1024).map((_, i) => (i * 7919) % 251);
    for (let i = 300; i < 400; i++) files[`Pages/Page ${i}.md`] = text(`# Page ${i}\n`);
    const zip = zipSync(files, { level: 0 });
    const source = recording(zip);
    const entries = await unpackZip(source, (p) => p.endsWith(".md"));
    expect(entries.filter((e) => e.data).map((e) => decode(e.data))).toEqual(
      Object.entries(files).filter(([p]) => p.endsWith(".md")).map(([, d]) => decode(d)),
    );
    // The end record, the directory, the notes before the picture and those after it.
    expect(source.reads.length).toBeLessThanOrEqual(5);
    const photo = find(zip, LOCAL)[300]!;
    const photoMiddle = photo + 512 * 1024;
    expect(source.reads.filter(([offset, length]) => offset <= photoMiddle && offset + length > photoMiddle)).toEqual([]);
  });

  it("reads ZIP64 sizes, names in code page 437, and UTF-8 names written without the flag", async () => {
    const files = [
      { name: new Uint8Array([0x43, 0x61, 0x66, 0x82, 0x2e, 0x6d, 0x64]), data: text("one") },
      { name: text("Ñote.md"), data: text("two") },
      { name: text("Über.md"), data: text("three"), utf8: true },
    ];
    for (const zip64 of [false, true]) {
      const entries = await unpackZip(bytesSource(handMade(files, zip64)), () => true);
      expect(entries.map((e) => [e.path, decode(e.data)])).toEqual([["Café.md", "one"], ["Ñote.md", "two"], ["Über.md", "three"]]);
    }
  });
});

describe("refusing an archive", () => {
  it.each<[string, Uint8Array, Partial<ZipLimits>, ZipProblem["kind"]]>([
    ["more entries than the cap", zipSync({ "a.md": text("a"), "b.md": text("b"), "c.md": text("c") }), { maxEntries: 2 }, "tooMany"],
    ["notes that unpack past the total cap", zipSync({ "a.md": text("x".repeat(600)), "b.md": text("y".repeat(600)) }), { maxTotalBytes: 1000 }, "tooLarge"],
    ["an entry that grows past the ratio (a zip bomb)", zipSync({ "bomb.md": new Uint8Array(2 * 1024 * 1024) }), {}, "ratio"],
    ["bytes that are no zip", text("just some text, no archive here at all"), {}, "damaged"],
  ])("%s", async (_name, zip, limits, kind) => {
    expect((await refusal(zip, limits)).kind).toBe(kind);
  });

  it("checks the caps before inflating anything", async () => {
    const zip = zipSync({ "a.md": text("fine"), "bomb.md": new Uint8Array(4 * 1024 * 1024) });
    const source = recording(zip);
    await expect(unpackZip(source, () => true)).rejects.toThrow(ZipError);
    // No entry was opened: the directory was the last thing read.
    const directory = find(zip, CENTRAL)[0]!;
    expect(source.reads.at(-1)).toEqual([directory, zip.length - 22 - directory]);
  });

  it("leaves a bomb alone when it is not wanted, such as one named as a picture", async () => {
    const zip = zipSync({ "note.md": text("hello"), "huge.png": new Uint8Array(8 * 1024 * 1024) });
    const entries = await unpackZip(bytesSource(zip), (p) => p.endsWith(".md"));
    expect(entries.map((e) => [e.path, e.size, decode(e.data)])).toEqual([["note.md", 5, "hello"], ["huge.png", 8 * 1024 * 1024, undefined]]);
  });

  it("stops inflating an entry that grows past the size its directory declares", async () => {
    // A directory that lies: it declares 10 bytes for an entry that unpacks to a mebibyte.
    const zip = zipSync({ "liar.md": new Uint8Array(1024 * 1024).fill(65) }, { level: 9 });
    const v = new DataView(zip.buffer);
    v.setUint32(find(zip, CENTRAL)[0]! + 24, 10, true);
    expect((await refusal(zip)).kind).toBe("damaged");
  });

  it.each<[string, Uint8Array, number]>([
    ["a small entry, declared smaller", new Uint8Array(1000).fill(66), 999],
    ["a small entry, declared larger", new Uint8Array(1000).fill(66), 1001],
    ["a large entry, declared smaller", noise(200_000), 199_999],
    ["a large entry, declared larger", noise(200_000), 200_001],
  ])("refuses %s than it unpacks to, and reads it when declared right", async (_name, data, declared) => {
    const zip = zipSync({ "a.md": data }, { level: 6 });
    expect(decode((await unpackZip(bytesSource(zip), () => true))[0]!.data)).toBe(decode(data));
    new DataView(zip.buffer).setUint32(find(zip, CENTRAL)[0]! + 24, declared, true);
    expect((await refusal(zip)).kind).toBe("damaged");
  });

  it.each<[string, (zip: Uint8Array) => void, ZipProblem["kind"]]>([
    ["a changed byte (checksum)", (zip) => void (zip[30 + "a.md".length] = zip[30 + "a.md".length]! ^ 1), "damaged"],
    ["a password", (zip) => new DataView(zip.buffer).setUint16(find(zip, CENTRAL)[0]! + 8, 1, true), "encrypted"],
    ["an unknown compression", (zip) => new DataView(zip.buffer).setUint16(find(zip, CENTRAL)[0]! + 10, 99, true), "method"],
  ])("refuses an entry with %s", async (_name, spoil, kind) => {
    const zip = zipSync({ "a.md": text("stored text") }, { level: 0 });
    spoil(zip);
    expect((await refusal(zip)).kind).toBe(kind);
  });

  it("stops feeding the inflater at the end of the deflate stream, however many bytes the directory claims", async () => {
    // A directory that claims the 8 MiB of the next entry as part of a small note's packed bytes:
    // slices pushed after the stream ended would each copy everything pushed before.
    const zip = zipSync({ "note.md": text("# Note\n".repeat(40)), "pad.bin": new Uint8Array(8 * 1024 * 1024) }, { level: 0 });
    const deflated = zipSync({ "note.md": text("# Note\n".repeat(40)) }, { level: 6 });
    // The note deflated, followed by the stored pad entry: rebuild the archive with the note's
    // deflated record and a compressed size reaching up to the directory.
    const noteLocal = deflated.subarray(0, find(deflated, CENTRAL)[0]!);
    const padLocal = zip.subarray(find(zip, LOCAL)[1]!, find(zip, CENTRAL)[0]!);
    const noteCentral = deflated.slice(find(deflated, CENTRAL)[0]!, deflated.length - 22);
    const padCentral = zip.slice(find(zip, CENTRAL)[1]!, zip.length - 22);
    new DataView(padCentral.buffer).setUint32(42, noteLocal.length, true);
    const claimed = noteLocal.length - 30 - "note.md".length + padLocal.length;
    new DataView(noteCentral.buffer).setUint32(20, claimed, true);
    const end = zip.slice(zip.length - 22);
    const ev = new DataView(end.buffer);
    ev.setUint32(12, noteCentral.length + padCentral.length, true);
    ev.setUint32(16, noteLocal.length + padLocal.length, true);
    const archive = new Uint8Array(await new Blob([noteLocal, padLocal, noteCentral, padCentral, end] as BlobPart[]).arrayBuffer());

    const pushes = vi.spyOn(Inflate.prototype, "push");
    try {
      const entries = await unpackZip(bytesSource(archive), (p) => p.endsWith(".md"));
      expect(decode(entries[0]!.data)).toBe("# Note\n".repeat(40));
      expect(pushes.mock.calls.length).toBeLessThanOrEqual(2);
    } finally {
      pushes.mockRestore();
    }
  });

  it("refuses a cut-off archive", async () => {
    const zip = zipSync({ "a.md": text("x".repeat(100)) });
    const directory = find(zip, CENTRAL)[0]!;
    const cut = zip.slice(directory - 20);
    await expect(listZip(bytesSource(cut))).rejects.toThrow(ZipError);
  });
});
