import { describe, expect, it } from "vitest";
import { t } from "../lib/messages";
import { groupsOf } from "../components/frame";
import { openSection, visibleSections } from "./sections";

const ids = (signedIn: boolean, desktop: boolean) => visibleSections(signedIn, desktop).map((s) => s.id);

describe("settings sections", () => {
  it("shows every section signed in, less the program's own on the web, and only the local ones signed out", () => {
    expect(ids(true, true)).toEqual([
      "profile", "security", "devices", "notifications", "apps", "drive", "integrations", "ai", "app", "appearance", "hotkeys", "data",
    ]);
    expect(ids(true, false)).toHaveLength(11);
    expect(ids(true, false)).not.toContain("app");
    expect(ids(false, true)).toEqual(["ai", "app", "appearance", "hotkeys"]);
    expect(ids(false, false)).toEqual(["ai", "appearance", "hotkeys"]);
  });

  it("groups the desktop program's signed-out menu as Connections, then Preferences", () => {
    expect(groupsOf(visibleSections(false, true)).map((g) => t(g))).toEqual(["Connections", "Preferences"]);
    expect(groupsOf(visibleSections(true, false)).map((g) => t(g))).toEqual(["Account", "Connections", "Preferences"]);
  });

  it.each([
    // requested, signed in, desktop, shown
    ["security", true, false, "security"],
    [undefined, true, false, "profile"],
    ["nonsense", true, true, "profile"],
    ["app", true, false, "profile"],
    [undefined, false, true, "app"],
    ["profile", false, true, "app"],
    ["hotkeys", false, true, "hotkeys"],
  ] as const)("opens %s (signed in %s, desktop %s) as %s", (requested, signedIn, desktop, shown) => {
    expect(openSection(requested, signedIn, desktop).id).toBe(shown);
  });

  it("labels every section from the catalog", () => {
    expect(visibleSections(true, true).map((s) => t(s.label))).toEqual([
      "Profile", "Security", "Devices", "Notifications", "Connected apps", "Google Drive", "Integrations", "AI tools", "App",
      "Appearance", "Hotkeys", "Your data",
    ]);
  });
});
