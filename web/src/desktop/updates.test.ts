import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../platform/bridge";
import { CHECK_EVERY_MS, FIRST_CHECK_MS, checkForUpdates, startUpdateChecks } from "./updates";

interface Native {
  autoUpdate: boolean;
  /** Whether this copy was installed with the install script (and so replaces itself). */
  canInstall: boolean;
  update: unknown;
  checkError?: string;
  calls: string[];
}

let native: Native;
let told: string[];
let asked: string[];
let answer: boolean;

const reply = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

beforeEach(() => {
  native = { autoUpdate: true, canInstall: true, update: null, calls: [] };
  told = [];
  asked = [];
  answer = false;
  setTransport(async (url, init) => {
    const command = decodeURIComponent(url.slice("ipc://localhost/".length));
    native.calls.push(command === "plugin:opener|open_url" ? `${command} ${(JSON.parse(String(init.body)) as { url: string }).url}` : command);
    switch (command) {
      case "app_settings_get":
        return reply({ autoUpdate: native.autoUpdate });
      case "plugin:updater|check":
        return native.checkError ? reply(native.checkError, 400) : reply(native.update);
      case "plugin:updater|can_install":
        return reply({ canInstall: native.canInstall, reason: native.canInstall ? null : "this copy of Korvel runs from /src/build/main/bin" });
      case "plugin:app|version":
        return reply("0.1.35");
      default:
        return reply(null);
    }
  });
  vi.spyOn(window, "alert").mockImplementation((m) => void told.push(String(m)));
  vi.spyOn(window, "confirm").mockImplementation((m) => {
    asked.push(String(m));
    return answer;
  });
});

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

const linux = () =>
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");

describe("checkForUpdates", () => {
  it("reports the running version on a manual check with nothing new, and stays silent otherwise", async () => {
    await checkForUpdates(true);
    expect(told).toEqual(["Korvel 0.1.35 is the latest version."]);
    await checkForUpdates(false);
    expect(told).toHaveLength(1);
  });

  it("skips timed checks while automatic updates are off; the menu still checks", async () => {
    native.autoUpdate = false;
    await checkForUpdates(false);
    expect(native.calls).toEqual(["app_settings_get"]);
    await checkForUpdates(true);
    expect(native.calls).toContain("plugin:updater|check");
    expect(told).toEqual(["Korvel 0.1.35 is the latest version."]);
  });

  it("installs and restarts when the offer is taken; declining changes nothing and the next check offers again", async () => {
    // An installed copy on Linux replaces itself like any other.
    linux();
    native.update = { version: "0.2.0", currentVersion: "0.1.35", date: null, body: null };
    await checkForUpdates(false);
    expect(asked).toEqual(["Korvel 0.2.0 is available. Install it and restart now?"]);
    expect(native.calls).not.toContain("plugin:updater|download_and_install");
    answer = true;
    await checkForUpdates(false);
    expect(asked).toHaveLength(2);
    expect(native.calls.slice(-2)).toEqual(["plugin:updater|download_and_install", "plugin:process|restart"]);
  });

  it("offers the download page instead of installing from a copy that was not installed", async () => {
    linux();
    native.canInstall = false;
    native.update = { version: "0.2.0", currentVersion: "0.1.35", date: null, body: null };
    answer = true;
    await checkForUpdates(true);
    expect(asked).toEqual([
      "Korvel 0.2.0 is available. This copy of Korvel was not installed with the install script, so it cannot replace itself: open the download page?",
    ]);
    expect(native.calls).toContain("plugin:opener|open_url https://korvel.app/download");
    expect(native.calls).not.toContain("plugin:updater|download_and_install");
  });

  it.each([
    ["a feed that is not JSON", "the update feed is not valid JSON"],
    ["a bad signature", "the update's signature does not match the built-in key"],
  ])("shows %s on a manual check only", async (_name, error) => {
    native.checkError = error;
    await checkForUpdates(false);
    expect(told).toEqual([]);
    await checkForUpdates(true);
    expect(told).toEqual([`Could not check for updates: ${error}`]);
  });

  it("lets only one check run at a time", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    setTransport(async (url) => {
      native.calls.push(url);
      if (url.endsWith("check")) await gate;
      return reply(url.endsWith("app_settings_get") ? { autoUpdate: true } : url.endsWith("version") ? "0.1.35" : null);
    });
    const first = checkForUpdates(false);
    await checkForUpdates(true);
    expect(told).toEqual([]);
    release();
    await first;
    expect(native.calls.filter((c) => c.endsWith("check"))).toHaveLength(1);
  });
});

describe("startUpdateChecks", () => {
  it("checks 10 seconds after start and then every 24 hours from start; development builds never", async () => {
    vi.useFakeTimers();
    startUpdateChecks(true);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(native.calls).toEqual([]);
    startUpdateChecks(false);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(native.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(native.calls.filter((c) => c === "plugin:updater|check")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS - FIRST_CHECK_MS);
    expect(native.calls.filter((c) => c === "plugin:updater|check")).toHaveLength(2);
    vi.clearAllTimers();
  });
});
