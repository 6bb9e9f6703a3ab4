// Names of conflict copies: the same shape on every device, so that a copy made by the companion and
// one made here read alike and the history view finds both.
import { pathKey } from "@korvel/core";

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** "YYYY-MM-DD HHmm" in local time. */
function stamp(time: Date): string {
  return `${pad(time.getFullYear(), 4)}-${pad(time.getMonth() + 1)}-${pad(time.getDate())} ${pad(time.getHours())}${pad(time.getMinutes())}`;
}

/**
 * "Ideas/Plan.md" by "Chrome on Windows" at 09:05 on 7 March 2026 gives
 * "Ideas/Plan (conflict Chrome on Windows 2026-03-07 0905).md", then "... 0905) 2.md" while taken.
 */
export function conflictName(path: string, device: string, time: Date, taken: (key: string) => boolean): string {
  const slash = path.lastIndexOf("/");
  const folder = path.slice(0, slash + 1);
  const name = path.slice(slash + 1);
  const dot = name.lastIndexOf(".");
  const [base, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  const stem = `${folder}${base} (conflict ${device} ${stamp(time)})`;
  let candidate = stem + ext;
  for (let n = 2; taken(pathKey(candidate)); n++) candidate = `${stem} ${n}${ext}`;
  return candidate;
}
