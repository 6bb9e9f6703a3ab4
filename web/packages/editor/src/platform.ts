/** Apple systems take Command where others take Ctrl ("Mod" in key names). */
export function isApple(): boolean {
  return typeof navigator !== "undefined" && /Mac|iPhone|iPad|iPod/.test(navigator.platform);
}
