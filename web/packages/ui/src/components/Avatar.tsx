import { useEffect, useState } from "react";

const TINTS: ReadonlyArray<readonly [string, string]> = [
  ["#e7defe", "#3b2a99"],
  ["#fbe4f2", "#8a1f5c"],
  ["#dff3ea", "#145c3b"],
  ["#fff0d6", "#7a4a00"],
  ["#e0ecff", "#1f4a9a"],
];

/** The first letters of the first two parts of the name, "?" when there are none. */
export function initials(name: string): string {
  const parts = name.trim().split(/[\s@._-]+/u).filter((p) => p !== "");
  const letters = parts
    .slice(0, 2)
    .map((p) => String.fromCodePoint(p.codePointAt(0)!).toUpperCase())
    .join("");
  return letters === "" ? "?" : letters;
}

/** One of five tints, chosen by a 32-bit rolling hash of the name's UTF-16 code units. */
export function avatarTint(name: string): readonly [string, string] {
  let hash = 0;
  for (const ch of name) hash = (Math.imul(hash, 31) + ch.charCodeAt(0)) >>> 0;
  return TINTS[hash % 5]!;
}

export interface AvatarProps {
  name: string;
  size?: number;
  src?: string | null;
  className?: string;
}

export function Avatar({ name, size = 20, src, className }: AvatarProps) {
  const [failed, setFailed] = useState<string | null>(null);
  // A new address is tried again even after an earlier one failed.
  useEffect(() => setFailed(null), [src]);
  const style = { width: size, height: size };
  if (src && failed !== src) {
    return (
      <span className={`kv-avatar ${className ?? ""}`.trim()} style={style}>
        <img src={src} alt={name} onError={() => setFailed(src)} />
      </span>
    );
  }
  const [bg, fg] = avatarTint(name);
  return (
    <span
      className={`kv-avatar ${className ?? ""}`.trim()}
      style={{ ...style, background: bg, color: fg, fontSize: Math.round(size * 0.45) }}
      role="img"
      aria-label={name}
    >
      {initials(name)}
    </span>
  );
}
