import { IconButton } from "@korvel/ui";
import { setPreference } from "../../lib/preferences";
import { t } from "../../lib/messages";
import { useThemeInEffect } from "./theme";

/** One press flips the theme in effect; going back to "system" is a choice made in Settings. */
export function ThemeToggle() {
  const dark = useThemeInEffect() === "dark";
  return (
    <IconButton
      size="sm"
      icon={dark ? "sun" : "moon"}
      label={t(dark ? "theme.switchToLight" : "theme.switchToDark")}
      onClick={() => setPreference("theme", dark ? "light" : "dark")}
    />
  );
}
