// Each person's colour in a shared note, from the user id alone: the same person looks the same to
// everyone and on every device, whatever name they show.

export interface UserColor {
  color: string;
  /** The same colour with alpha 0x33, for selections. */
  colorLight: string;
}

const PALETTE = ["#e5484d", "#f76b15", "#ffc53d", "#46a758", "#12a594", "#0090ff", "#6e56cf", "#d6409f"];

export function userColor(id: string): UserColor {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (h * 31 + id.charCodeAt(i)) % 4294967296;
  const color = PALETTE[h % PALETTE.length]!;
  return { color, colorLight: color + "33" };
}

/** How a peer without a usable colour is drawn. */
export const NO_COLOR = "#888";

const HEX_COLOR = /^#(?:[0-9a-f]{6}|[0-9a-f]{8})$/i;

const hexColor = (value: unknown): string | null => (typeof value === "string" && HEX_COLOR.test(value) ? value : null);

/**
 * The colours to draw a peer in, from the presence it sends. They end up in style attributes and
 * style properties, so only a "#rrggbb" or "#rrggbbaa" value is taken: any other text (a modified
 * client can send "red;position:fixed;…" or a "url(…)") is no colour at all, never drawn.
 */
export function peerColors(user: unknown): UserColor {
  const sent = user !== null && typeof user === "object" ? (user as { color?: unknown; colorLight?: unknown }) : {};
  const color = hexColor(sent.color) ?? NO_COLOR;
  const light = color === NO_COLOR ? "#888888" : color.slice(0, 7);
  return { color, colorLight: hexColor(sent.colorLight) ?? light + "33" };
}
