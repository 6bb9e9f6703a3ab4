export type ThemePreference = "system" | "light" | "dark";

/** "system" leaves the choice to the system's colour scheme; the style sheet keys on the attribute. */
export function applyTheme(preference: ThemePreference, root: HTMLElement = document.documentElement): void {
  if (preference === "light" || preference === "dark") root.setAttribute("data-theme", preference);
  else root.removeAttribute("data-theme");
}

export function resolvedTheme(root: HTMLElement = document.documentElement): "light" | "dark" {
  const value = root.getAttribute("data-theme");
  if (value === "light" || value === "dark") return value;
  const prefersDark = typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
  return prefersDark ? "dark" : "light";
}
