import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore } from "../lib/store";
import type { SessionState } from "../lib/session";
import type { DesktopNotifications } from "../platform/commands";
import type { Notification } from "../lib/queries";
import {
  CHECK_INTERVAL_MS, SEEN_KEY_PREFIX, checkNotifications, compareTimes, resetDesktopNotificationsForTest, settingFor,
  startDesktopNotifications, toShow, type NotifierDeps,
} from "./notifications";

const ALL_ON: DesktopNotifications = { comment: true, share: true, mention: true, resolved: true };
const user = { id: "u1", email: "ada@example.com", name: "Ada" };
const signedIn: SessionState = { status: "signedIn", user, accessToken: "at", expiresAt: 0 };

let n = 0;
function note(kind: string, created_at: string, extra: Partial<Notification> = {}): Notification {
  return { id: `n${++n}`, kind, actor_name: "Grace", path: "Notes/Plan.md", vault_name: "Work", created_at, ...extra };
}

describe("compareTimes", () => {
  it.each([
    // Text order would get each of these wrong.
    ["2025-03-01T10:00:00+01:00", "2025-03-01T09:30:00Z", -1],
    ["2025-03-01T10:00:00Z", "2025-03-01T10:00:00.500Z", -1],
    ["2025-03-01T10:00:00.123456Z", "2025-03-01T10:00:00.123Z", 1],
    ["2025-03-01T10:00:00.1234Z", "2025-03-01T10:00:00.123400Z", 0],
    ["2025-03-01T10:00:00Z", "2025-03-01T12:00:00+02:00", 0],
    ["not a time", "2025-03-01T10:00:00Z", -1],
  ])("%s vs %s", (a, b, sign) => {
    expect(Math.sign(compareTimes(a, b)) + 0).toBe(sign);
    expect(Math.sign(compareTimes(b, a)) + 0).toBe(-sign + 0);
  });
});

describe("toShow", () => {
  it("keeps unread notifications newer than the mark whose kind is on, oldest first", () => {
    const old = note("mention", "2025-03-01T08:00:00Z");
    const read = note("mention", "2025-03-01T11:00:00Z", { read_at: "2025-03-01T11:05:00Z" });
    const reply = note("reply", "2025-03-01T12:00:00Z");
    const team = note("team_added", "2025-03-01T11:30:00+01:00");
    const mention = note("mention", "2025-03-01T10:00:00.5Z");
    const shown = toShow([reply, team, mention, read, old], "2025-03-01T10:00:00Z", ALL_ON);
    expect(shown.map((x) => x.id)).toEqual([mention.id, team.id, reply.id]);
  });

  it("leaves out kinds whose switch is off; being added to a team always shows", () => {
    const reply = note("reply", "2025-03-02T00:00:00Z");
    const team = note("team_added", "2025-03-02T00:00:01Z");
    const off = { comment: false, share: false, mention: false, resolved: false };
    expect(toShow([reply, team], "2025-03-01T00:00:00Z", off).map((x) => x.kind)).toEqual(["team_added"]);
    expect([settingFor("reply"), settingFor("shared"), settingFor("team_added"), settingFor("toString")]).toEqual([
      "comment", "share", undefined, undefined,
    ]);
  });
});

function deps(items: Notification[], overrides: Partial<NotifierDeps> = {}) {
  const storage = new Map<string, string>();
  const shown: [string, string][] = [];
  const d: NotifierDeps = {
    session: createStore<SessionState>(signedIn),
    list: async () => items,
    switches: async () => ALL_ON,
    allow: async () => true,
    show: async (title, body) => void shown.push([title, body]),
    readSeen: (k) => storage.get(k),
    writeSeen: (k, v) => void storage.set(k, v),
    ...overrides,
  };
  return { d, storage, shown, seen: () => storage.get(SEEN_KEY_PREFIX + user.id) };
}

describe("one check", () => {
  it("on a new computer shows nothing and marks the newest as seen", async () => {
    const items = Array.from({ length: 10 }, (_, i) => note("mention", `2025-03-01T10:0${i}:00Z`));
    const t = deps(items);
    await checkNotifications(t.d);
    expect(t.shown).toEqual([]);
    expect(t.seen()).toBe("2025-03-01T10:09:00Z");
  });

  it("shows more than three as one summary, and up to three one by one with the list's wording", async () => {
    const t = deps([]);
    t.storage.set(SEEN_KEY_PREFIX + user.id, "2025-03-01T00:00:00Z");
    const four = ["01", "02", "03", "04"].map((m) => note("reply", `2025-03-01T10:${m}:00Z`));
    t.d.list = async () => four;
    await checkNotifications(t.d);
    expect(t.shown).toEqual([["Korvel", "4 new notifications"]]);

    t.shown.length = 0;
    const newer = [
      note("team_added", "2025-03-02T10:00:00Z", { actor_name: "", actor_email: "grace@example.com", group_name: "Design", workspace_name: "Acme" }),
      note("shared", "2025-03-02T10:01:00Z", { path: undefined, vault_name: "Recipes" }),
      note("shared", "2025-03-02T10:02:00Z", { actor_name: undefined, folder: true, path: "Projects" }),
    ];
    t.d.list = async () => newer;
    await checkNotifications(t.d);
    expect(t.shown).toEqual([
      ["grace@example.com", "added you to the team Design · Acme"],
      ["Grace", "shared the vault Recipes"],
      ["Someone", "shared the folder Projects · Work"],
    ]);
    expect(t.seen()).toBe("2025-03-02T10:02:00Z");
  });

  it("moves the mark past a reply whose switch is off without showing it", async () => {
    const t = deps([note("reply", "2025-03-01T10:00:00Z")], { switches: async () => ({ ...ALL_ON, comment: false }) });
    t.storage.set(SEEN_KEY_PREFIX + user.id, "2025-03-01T09:00:00Z");
    await checkNotifications(t.d);
    expect(t.shown).toEqual([]);
    expect(t.seen()).toBe("2025-03-01T10:00:00Z");
  });

  it("keeps a mark that is later than everything listed, comparing times, not texts", async () => {
    // As text "…10:00:00Z" sorts after "…10:00:00.5Z", which would move the mark back.
    const t = deps([note("reply", "2025-03-01T10:00:00Z")]);
    t.storage.set(SEEN_KEY_PREFIX + user.id, "2025-03-01T10:00:00.5Z");
    await checkNotifications(t.d);
    expect(t.shown).toEqual([]);
    expect(t.seen()).toBe("2025-03-01T10:00:00.5Z");
  });

  it("still advances the mark when permission is denied, and does nothing while offline", async () => {
    const t = deps([note("mention", "2025-03-01T10:00:00Z")], { allow: async () => false });
    t.storage.set(SEEN_KEY_PREFIX + user.id, "2025-03-01T09:00:00Z");
    await checkNotifications(t.d);
    expect(t.shown).toEqual([]);
    expect(t.seen()).toBe("2025-03-01T10:00:00Z");

    const list = vi.fn(async () => []);
    const off = deps([], { list, session: createStore<SessionState>({ status: "offline", user }) });
    await checkNotifications(off.d);
    expect(list).not.toHaveBeenCalled();
  });

  it("ignores a failing notification and goes on with the next", async () => {
    const t = deps([note("mention", "2025-03-01T10:00:00Z"), note("mention", "2025-03-01T10:01:00Z")]);
    t.storage.set(SEEN_KEY_PREFIX + user.id, "2025-03-01T09:00:00Z");
    let first = true;
    t.d.show = async (title, body) => {
      if (first) {
        first = false;
        throw "the notification service is not running";
      }
      t.shown.push([title, body]);
    };
    await checkNotifications(t.d);
    expect(t.shown).toHaveLength(1);
  });
});

describe("startDesktopNotifications", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetDesktopNotificationsForTest();
  });
  afterEach(() => vi.useRealTimers());

  it("checks at once, every minute while signed in, on sign-in, and swallows failures", async () => {
    const list = vi.fn(async (): Promise<Notification[]> => {
      throw new TypeError("Failed to fetch");
    });
    const t = deps([], { list, session: createStore<SessionState>({ status: "signedOut" }) });
    startDesktopNotifications(t.d);
    startDesktopNotifications(t.d);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(list).not.toHaveBeenCalled();
    t.d.session.set(signedIn);
    await vi.advanceTimersByTimeAsync(0);
    expect(list).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(list).toHaveBeenCalledTimes(2);
  });
});
