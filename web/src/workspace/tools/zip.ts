// Reading a zip archive for an import without trusting it. The central directory is read first, and
// the caps (number of entries, bytes to unpack, how much an entry may grow) are checked against what
// it declares before anything is inflated; inflating then goes a slice at a time and stops as soon as
// an entry grows past what the directory said. Only the parts of the file that are needed are read,
// so a large archive of images costs no more memory than its notes; wanted entries that lie near
// each other are read together, as each read of a picked file costs about a millisecond however
// small it is.
import { Inflate, inflateSync } from "fflate";

/** Random access to the archive's bytes: a picked file, or bytes in memory. */
export interface ZipSource {
  readonly size: number;
  read(offset: number, length: number): Promise<Uint8Array>;
}

export function bytesSource(bytes: Uint8Array): ZipSource {
  return { size: bytes.length, read: async (offset, length) => bytes.subarray(offset, offset + length) };
}

export function blobSource(blob: Blob): ZipSource {
  return {
    size: blob.size,
    read: async (offset, length) => new Uint8Array(await blob.slice(offset, offset + length).arrayBuffer()),
  };
}

export interface ZipLimits {
  /** Entries in the central directory. */
  maxEntries: number;
  /** Bytes that the wanted entries unpack to, together. */
  maxTotalBytes: number;
  /** How many times its packed size an entry may unpack to... */
  maxRatio: number;
  /** ...once it unpacks to more than this many bytes (small files may compress very well). */
  ratioFloor: number;
}

export const ZIP_LIMITS: Readonly<ZipLimits> = Object.freeze({
  maxEntries: 50_000,
  maxTotalBytes: 256 * 1024 * 1024,
  maxRatio: 100,
  ratioFloor: 1024 * 1024,
});

export type ZipProblem =
  | { kind: "damaged" }
  | { kind: "tooMany"; max: number }
  | { kind: "tooLarge"; max: number }
  | { kind: "ratio"; name: string; max: number }
  | { kind: "encrypted"; name: string }
  | { kind: "method"; name: string };

export class ZipError extends Error {
  constructor(readonly problem: ZipProblem) {
    super(`zip refused: ${problem.kind}`);
    this.name = "ZipError";
  }
}

const damaged = () => new ZipError({ kind: "damaged" });

/** One entry as the central directory declares it. */
export interface ZipEntry {
  name: string;
  /** Unpacked size. */
  size: number;
  compressedSize: number;
  method: number;
  encrypted: boolean;
  crc: number;
  /** Where its local header starts. */
  offset: number;
  /** Its name's and extra field's bytes in the directory, which its local header mostly repeats. */
  headerBytes: number;
}

const EOCD = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_EOCD = 0x06064b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
const MAX_COMMENT = 0xffff;
const UTF8_NAMES = 0x800;
const STORED = 0;
const DEFLATED = 8;
/** Compressed bytes handed to the inflater at a time: one push can unpack to about a thousand times this. */
const INFLATE_SLICE = 16 * 1024;
/** The most bytes read at once for wanted entries that lie near each other. */
const READ_SPAN = 8 * 1024 * 1024;
/** Unwanted bytes between two wanted entries that are read through rather than skipped by another read. */
const READ_GAP = 256 * 1024;
/** A directory larger than this is no archive of notes. */
const MAX_DIRECTORY_BYTES = 64 * 1024 * 1024;

const view = (b: Uint8Array) => new DataView(b.buffer, b.byteOffset, b.byteLength);

/** An unsigned 64-bit field, refused beyond what a double holds exactly. */
function u64(v: DataView, at: number): number {
  const value = v.getUint32(at, true) + v.getUint32(at + 4, true) * 2 ** 32;
  if (!Number.isSafeInteger(value)) throw damaged();
  return value;
}

// Code page 437, which zip tools without the UTF-8 flag write names in, for bytes 0x80 to 0xFF.
const CP437_HIGH =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

function decodeName(bytes: Uint8Array, utf8: boolean): string {
  if (utf8) return new TextDecoder("utf-8").decode(bytes);
  try {
    // Many tools write UTF-8 without saying so.
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return Array.from(bytes, (b) => (b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80]!)).join("");
  }
}

/** Where the central directory lies and how many entries it holds. */
async function findDirectory(source: ZipSource): Promise<{ offset: number; size: number; count: number }> {
  const tailLength = Math.min(source.size, 22 + MAX_COMMENT);
  const tailStart = source.size - tailLength;
  const tail = await source.read(tailStart, tailLength);
  const t = view(tail);
  let at = -1;
  for (let i = tail.length - 22; i >= 0; i--) {
    if (t.getUint32(i, true) === EOCD) {
      at = i;
      break;
    }
  }
  if (at < 0) throw damaged();
  let count = t.getUint16(at + 10, true);
  let size = t.getUint32(at + 12, true);
  let offset = t.getUint32(at + 16, true);
  // A ZIP64 archive says so in a locator just before the end record.
  const locatorAt = tailStart + at - 20;
  if (locatorAt >= 0) {
    const locator = view(await source.read(locatorAt, 20));
    if (locator.getUint32(0, true) === ZIP64_LOCATOR) {
      const recordAt = u64(locator, 8);
      if (recordAt + 56 > source.size) throw damaged();
      const record = view(await source.read(recordAt, 56));
      if (record.getUint32(0, true) !== ZIP64_EOCD) throw damaged();
      count = u64(record, 32);
      size = u64(record, 40);
      offset = u64(record, 48);
    }
  }
  if (offset + size > source.size) throw damaged();
  return { offset, size, count };
}

/** Fills the fields the main record marks as too large from the entry's ZIP64 extra field. */
function applyZip64(extra: DataView, entry: ZipEntry, marked: { size: boolean; compressed: boolean; offset: boolean }): void {
  for (let at = 0; at + 4 <= extra.byteLength; ) {
    const id = extra.getUint16(at, true);
    const length = extra.getUint16(at + 2, true);
    const body = at + 4;
    if (body + length > extra.byteLength) throw damaged();
    if (id === 0x0001) {
      let field = body;
      const next = () => {
        if (field + 8 > body + length) throw damaged();
        const value = u64(extra, field);
        field += 8;
        return value;
      };
      if (marked.size) entry.size = next();
      if (marked.compressed) entry.compressedSize = next();
      if (marked.offset) entry.offset = next();
      return;
    }
    at = body + length;
  }
  throw damaged();
}

/** The entries the central directory declares, refusing an archive with more than the cap. */
export async function listZip(source: ZipSource, limits: ZipLimits = ZIP_LIMITS): Promise<ZipEntry[]> {
  const { offset, size, count } = await findDirectory(source);
  if (count > limits.maxEntries) throw new ZipError({ kind: "tooMany", max: limits.maxEntries });
  if (size > MAX_DIRECTORY_BYTES) throw new ZipError({ kind: "tooMany", max: limits.maxEntries });
  const dir = await source.read(offset, size);
  const d = view(dir);
  const entries: ZipEntry[] = [];
  let at = 0;
  while (at + 46 <= dir.length && d.getUint32(at, true) === CENTRAL) {
    if (entries.length === limits.maxEntries) throw new ZipError({ kind: "tooMany", max: limits.maxEntries });
    const flags = d.getUint16(at + 8, true);
    const nameLength = d.getUint16(at + 28, true);
    const extraLength = d.getUint16(at + 30, true);
    const commentLength = d.getUint16(at + 32, true);
    const end = at + 46 + nameLength + extraLength + commentLength;
    if (end > dir.length) throw damaged();
    const entry: ZipEntry = {
      name: decodeName(dir.subarray(at + 46, at + 46 + nameLength), (flags & UTF8_NAMES) !== 0),
      method: d.getUint16(at + 10, true),
      encrypted: (flags & 1) !== 0,
      crc: d.getUint32(at + 16, true),
      compressedSize: d.getUint32(at + 20, true),
      size: d.getUint32(at + 24, true),
      offset: d.getUint32(at + 42, true),
      headerBytes: nameLength + extraLength,
    };
    const marked = { size: entry.size === 0xffffffff, compressed: entry.compressedSize === 0xffffffff, offset: entry.offset === 0xffffffff };
    if (marked.size || marked.compressed || marked.offset) {
      applyZip64(new DataView(dir.buffer, dir.byteOffset + at + 46 + nameLength, extraLength), entry, marked);
    }
    entries.push(entry);
    at = end;
  }
  if (entries.length !== count) throw damaged();
  return entries;
}

/** The caps that hold for a set of entries before any of them is inflated. */
export function checkLimits(entries: readonly ZipEntry[], limits: ZipLimits = ZIP_LIMITS): void {
  let total = 0;
  for (const e of entries) {
    if (e.encrypted) throw new ZipError({ kind: "encrypted", name: e.name });
    if (e.method !== STORED && e.method !== DEFLATED) throw new ZipError({ kind: "method", name: e.name });
    if (e.size > limits.ratioFloor && e.size > e.compressedSize * limits.maxRatio) {
      throw new ZipError({ kind: "ratio", name: e.name, max: limits.maxRatio });
    }
    total += e.size;
    if (total > limits.maxTotalBytes) throw new ZipError({ kind: "tooLarge", max: limits.maxTotalBytes });
  }
}

let crcTable: Uint32Array | null = null;

function crc32(data: Uint8Array): number {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let i = 0; i < data.length; i++) crc = crcTable[(crc ^ data[i]!) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/**
 * Inflates a deflated entry, refusing it when it unpacks to another size than the directory
 * declares. Packed bytes of at most one slice unpack in one go into a buffer one byte larger than
 * declared (the inflater drops what does not fit, and one slice can unpack to no more than some
 * sixteen megabytes of work); larger ones go a slice at a time, stopping once they grow past it.
 * The streaming inflater sets up buffers of some hundred kilobytes on every push, which for an
 * archive of thousands of small notes costs far more than the notes themselves.
 */
function inflateCapped(packed: Uint8Array, size: number): Uint8Array {
  if (packed.length <= INFLATE_SLICE) {
    let whole: Uint8Array;
    try {
      whole = inflateSync(packed, { out: new Uint8Array(size + 1) });
    } catch {
      throw damaged();
    }
    if (whole.length !== size) throw damaged();
    return whole;
  }
  return inflateStreamed(packed, size);
}

/** Inflates a deflated entry a slice at a time, stopping once it grows past its declared size. */
function inflateStreamed(packed: Uint8Array, size: number): Uint8Array {
  const out = new Uint8Array(size);
  let written = 0;
  const inflater = new Inflate((chunk) => {
    if (written + chunk.length > size) throw damaged();
    out.set(chunk, written);
    written += chunk.length;
  });
  try {
    let at = 0;
    do {
      // Once the declared size is out, what is left of the stream is its end mark: the next slice
      // goes as the last. Bytes the directory claims beyond the stream's end are never pushed, as
      // the inflater copies all it holds at every push.
      const last = written === size;
      const end = Math.min(at + INFLATE_SLICE, packed.length);
      inflater.push(packed.subarray(at, end), last || end === packed.length);
      at = last ? packed.length : end;
    } while (at < packed.length);
  } catch (error) {
    if (error instanceof ZipError) throw error;
    throw damaged();
  }
  if (written !== size) throw damaged();
  return out;
}

/** One entry's bytes, checked against its declared size and checksum. */
export async function readEntry(source: ZipSource, entry: ZipEntry): Promise<Uint8Array> {
  if (entry.offset + 30 > source.size) throw damaged();
  const local = view(await source.read(entry.offset, 30));
  if (local.getUint32(0, true) !== LOCAL) throw damaged();
  const start = entry.offset + 30 + local.getUint16(26, true) + local.getUint16(28, true);
  if (start + entry.compressedSize > source.size) throw damaged();
  const packed = await source.read(start, entry.compressedSize);
  let data: Uint8Array;
  if (entry.method === STORED) {
    if (entry.compressedSize !== entry.size) throw damaged();
    data = packed;
  } else {
    data = inflateCapped(packed, entry.size);
  }
  if (crc32(data) !== entry.crc) throw damaged();
  return data;
}

/** Wanted entries that one read brings in, and the bytes that read covers. */
interface Span {
  start: number;
  end: number;
  entries: ZipEntry[];
}

/** Groups entries, in the order they lie in the file, into spans of at most READ_SPAN bytes. */
function spans(entries: readonly ZipEntry[], fileSize: number): Span[] {
  const out: Span[] = [];
  for (const e of [...entries].sort((a, b) => a.offset - b.offset)) {
    // Where the entry's bytes end when its local header is as long as the directory's record; a
    // longer one costs one more read.
    const end = Math.max(e.offset, Math.min(fileSize, e.offset + 30 + e.headerBytes + e.compressedSize));
    const last = out[out.length - 1];
    if (last && e.offset <= last.end + READ_GAP && Math.max(end, last.end) - last.start <= READ_SPAN) {
      last.end = Math.max(end, last.end);
      last.entries.push(e);
    } else {
      out.push({ start: e.offset, end, entries: [e] });
    }
  }
  return out;
}

/** Reads within the span's bytes come from them; any other read (a header longer than expected) goes to the source. */
function spanSource(source: ZipSource, start: number, bytes: Uint8Array): ZipSource {
  return {
    size: source.size,
    read: async (offset, length) =>
      offset >= start && offset + length <= start + bytes.length ? bytes.slice(offset - start, offset - start + length) : source.read(offset, length),
  };
}

export interface UnpackedEntry {
  path: string;
  /** Unpacked size as declared. */
  size: number;
  /** The bytes of a wanted entry; absent for the others, which are never inflated. */
  data?: Uint8Array;
}

/**
 * Every file entry of the archive, with the bytes of those `want` picks. All caps are checked against
 * the directory before the first entry is inflated. Folder entries are left out.
 */
export async function unpackZip(source: ZipSource, want: (path: string) => boolean, limits: ZipLimits = ZIP_LIMITS): Promise<UnpackedEntry[]> {
  const entries = (await listZip(source, limits)).filter((e) => !e.name.endsWith("/"));
  const wanted = entries.filter((e) => want(e.name));
  checkLimits(wanted, limits);
  const data = new Map<ZipEntry, Uint8Array>();
  for (const span of spans(wanted, source.size)) {
    // An entry too large for a span of its own is read by itself, as its size says.
    const from = span.end - span.start <= READ_SPAN ? spanSource(source, span.start, await source.read(span.start, span.end - span.start)) : source;
    for (const e of span.entries) data.set(e, await readEntry(from, e));
  }
  return entries.map((e) => {
    const bytes = data.get(e);
    return bytes ? { path: e.name, size: e.size, data: bytes } : { path: e.name, size: e.size };
  });
}
