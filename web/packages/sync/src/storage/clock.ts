// Time and hashing for the engine and the storages, with the platform's defaults.
import type { Clock, Hasher } from "../types";

export const systemClock: Clock = {
  now: () => new Date(),
  sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
};

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, "0"));

export function toHex(bytes: Uint8Array): string {
  let out = "";
  for (const b of bytes) out += HEX[b];
  return out;
}

/** SHA-256 through the platform's digest, as 64 lower-case hexadecimal digits. */
export const webCryptoHasher: Hasher = async (bytes) => {
  // A view into a larger or shared buffer is copied so the digest sees exactly these bytes.
  const own = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer
    ? bytes
    : bytes.slice();
  return toHex(new Uint8Array(await crypto.subtle.digest("SHA-256", own as Uint8Array<ArrayBuffer>)));
};

/**
 * Modification times that strictly increase per storage: each write or rename takes
 * max(last + 1, now). Two writes in one millisecond still differ, which hash caches and change
 * detection rely on.
 */
export class MtimeCounter {
  private last = 0;
  constructor(private readonly now: () => number = Date.now) {}

  next(): number {
    this.last = Math.max(this.last + 1, this.now());
    return this.last;
  }
}
