import { useEffect, useState } from "react";
import { preferences } from "../../lib/preferences";
import { useStore } from "../../lib/store";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemPrefersDark(): boolean {
  return typeof matchMedia === "function" && matchMedia(DARK_QUERY).matches;
}

/** The theme in effect: the preference when it names one, else the system's scheme as it changes. */
export function useThemeInEffect(): "light" | "dark" {
  const { theme } = useStore(preferences);
  const [systemDark, setSystemDark] = useState(systemPrefersDark);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const query = matchMedia(DARK_QUERY);
    const follow = () => setSystemDark(query.matches);
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, []);
  if (theme === "light" || theme === "dark") return theme;
  return systemDark ? "dark" : "light";
}
