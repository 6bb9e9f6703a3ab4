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
