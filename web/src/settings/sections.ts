// The settings page's sections in menu order, each with its label, icon and group, and which of them a
// build and a sign-in state show.
import type { IconName } from "@korvel/ui";
import type { MessageKey } from "../lib/messages";
import { isDesktop } from "../platform/platform";

export type SectionId =
  | "profile" | "security" | "devices" | "notifications" | "apps" | "drive" | "integrations" | "ai" | "app"
  | "appearance" | "hotkeys" | "data";

type GroupId = "account" | "connections" | "preferences";

export interface SettingsSection {
  id: SectionId;
  label: `settings.section.${SectionId}` & MessageKey;
  icon: IconName;
  group: `settings.group.${GroupId}` & MessageKey;
}

const section = (id: SectionId, icon: IconName, group: GroupId): SettingsSection => ({
  id,
  label: `settings.section.${id}`,
  icon,
  group: `settings.group.${group}`,
});

export const sections: readonly SettingsSection[] = Object.freeze([
  section("profile", "user", "account"),
  section("security", "shield", "account"),
  section("devices", "devices", "account"),
  section("notifications", "inbox", "account"),
  section("apps", "plug", "connections"),
  section("drive", "drive", "connections"),
  section("integrations", "comment", "connections"),
  section("ai", "sparkles", "connections"),
  section("app", "devices", "preferences"),
  section("appearance", "palette", "preferences"),
  section("hotkeys", "keyboard", "preferences"),
  section("data", "database", "preferences"),
]);

/** The sections that exist without an account. */
export const withoutAccount: ReadonlySet<SectionId> = new Set<SectionId>(["app", "ai", "appearance", "hotkeys"]);

/** The one section that only the desktop program has: its own settings. */
const DESKTOP_ONLY: SectionId = "app";

/** The sections shown, in menu order. */
export function visibleSections(signedIn: boolean, desktop: boolean = isDesktop): SettingsSection[] {
  return sections.filter((s) => (desktop || s.id !== DESKTOP_ONLY) && (signedIn || withoutAccount.has(s.id)));
}

/**
 * The section a page shows for the address's section id: that one when it is shown, else the first
 * place of the account (signed in) or of this program (signed out). The address itself stays.
 */
export function openSection(requested: string | undefined, signedIn: boolean, desktop: boolean = isDesktop): SettingsSection {
  const shown = visibleSections(signedIn, desktop);
  const fallback: SectionId = signedIn ? "profile" : "app";
  return shown.find((s) => s.id === requested) ?? shown.find((s) => s.id === fallback) ?? shown[0]!;
}
