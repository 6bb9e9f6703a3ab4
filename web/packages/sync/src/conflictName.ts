// Names of conflict copies: the same shape on every device, so that a copy made by the companion and
// one made here read alike and the history view finds both.
import { pathKey } from "@korvel/core";

/** The longest name of one path component that file systems take, in UTF-8 bytes. */
export const MAX_NAME_BYTES = 255;

const pad = (n: number, width = 2) => String(n).padStart(width, "0");
const encoder = new TextEncoder();
const utf8Length = (text: string) => encoder.encode(text).byteLength;

/** "YYYY-MM-DD HHmm" in local time. */
function stamp(time: Date): string {
  return `${pad(time.getFullYear(), 4)}-${pad(time.getMonth() + 1)}-${pad(time.getDate())} ${pad(time.getHours())}${pad(time.getMinutes())}`;
}

/** The longest start of a text that takes at most `bytes` bytes of UTF-8, cut between characters. */
function cutToBytes(text: string, bytes: number): string {
  let out = "";
  let used = 0;
  for (const char of text) {
    used += utf8Length(char);
    if (used > bytes) break;
    out += char;
  }
  return out;
}

/**
 * "Ideas/Plan.md" by "Chrome on Windows" at 09:05 on 7 March 2026 gives
 * "Ideas/Plan (conflict Chrome on Windows 2026-03-07 0905).md", then "... 0905) 2.md" while taken.
 * A base name too long for the copy's name to fit in one path component is shortened (between
 * characters) by as much as the copy's suffix needs.
 */
export function conflictName(path: string, device: string, time: Date, taken: (key: string) => boolean): string {
  const slash = path.lastIndexOf("/");
  const folder = path.slice(0, slash + 1);
  const name = path.slice(slash + 1);
  const dot = name.lastIndexOf(".");
  const [base, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  const suffix = ` (conflict ${device} ${stamp(time)})`;
  const named = (number: string) => {
    const tail = suffix + number + ext;
    return folder + cutToBytes(base, MAX_NAME_BYTES - utf8Length(tail)) + tail;
  };
  let candidate = named("");
  for (let n = 2; taken(pathKey(candidate)); n++) candidate = named(` ${n}`);
  return candidate;
}
