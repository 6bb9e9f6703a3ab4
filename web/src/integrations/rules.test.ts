import { describe, expect, it, vi } from "vitest";
import type { Delivery, Webhook } from "./api";
import { setupFields } from "./catalog";
import {
  actionsCanSave, ago, codeLive, curlExample, discordInvite, heardFrom, ping, removesOnClose, setupBody, setupCanSave,
  shortcutsExample, statusOf, stepBy, startEvents, triggersBody, triggersCanSave, urlWithKey, withItem, wizardSteps,
} from "./rules";

const hook = (over: Partial<Webhook> = {}): Webhook => ({ id: "h1", kind: "zapier", ready: true, actions: ["create"], events: [], ...over });

describe("wizard steps", () => {
  it("goes through triggers only for kinds that have them", () => {
    expect(wizardSteps("zapier")).toEqual(["overview", "setup", "actions", "triggers", "test"]);
    expect(wizardSteps("shortcuts")).toEqual(["overview", "setup", "actions", "test"]);
    expect(wizardSteps("slack")).toHaveLength(4);
    expect(wizardSteps("fathom")).toHaveLength(4);
  });

  it("moves forwards and back, skipping what the kind has not", () => {
    const steps = wizardSteps("shortcuts");
    expect(stepBy(steps, "actions", 1)).toBe("test");
    expect(stepBy(steps, "test", -1)).toBe("actions");
    expect(stepBy(steps, "overview", -1)).toBe("overview");
  });

  it.each([
    ["nothing made yet", undefined, "setup", false],
    ["closed on connect, not set up", hook({ ready: false }), "setup", true],
    ["closed on connect, set up", hook({ ready: true }), "setup", false],
    ["closed on actions, not set up", hook({ ready: false }), "actions", false],
    ["closed on the overview after Back", hook({ ready: false }), "overview", false],
  ] as const)("%s: removed %s", (_case, webhook, step, removed) => {
    expect(removesOnClose(webhook, step)).toBe(removed);
  });
});

describe("connecting", () => {
  const now = Date.parse("2026-10-09T10:00:00Z");
  it.each([
    [null, false],
    [{ code: "AB12C-DE34F", url: "https://t.me/x", expires_at: "2026-10-09T10:30:00Z" }, true],
    [{ code: "AB12C-DE34F", url: "https://t.me/x", expires_at: "2026-10-09T10:00:00Z" }, false],
    [{ code: "AB12C-DE34F", url: "https://t.me/x", expires_at: "soon" }, false],
  ])("code %j is live: %s", (code, live) => {
    expect(codeLive(code, now)).toBe(live);
  });

  const discord = setupFields.discord;

  it("needs every value before the integration is ready, any one afterwards", () => {
    expect(setupCanSave(false, discord, { application_id: "123456", public_key: "ab", bot_token: "  " })).toBe(false);
    expect(setupCanSave(false, discord, { application_id: "123456", public_key: "ab", bot_token: "t" })).toBe(true);
    expect(setupCanSave(true, discord, {})).toBe(true);
    expect(setupCanSave(false, setupFields.key, {})).toBe(true);
  });

  it("sends only the values typed, trimmed, and nothing at all when none is", () => {
    expect(setupBody(discord, { application_id: " 123456 ", public_key: "", bot_token: "  " }, false)).toEqual({ application_id: "123456" });
    expect(setupBody(discord, {}, false)).toBeNull();
    expect(setupBody(setupFields.key, {}, true)).toEqual({ rotate_action_key: true });
  });

  it.each([
    ["12345", true],
    [" 1234567890123456789012345 ", true],
    ["1234", false],
    ["12345678901234567890123456", false],
    ["12345a", false],
    ["", false],
  ])("application id %j gives a Discord link: %s", (id, shown) => {
    const link = discordInvite(id);
    expect(link !== undefined).toBe(shown);
    if (link) expect(link).toBe(`https://discord.com/oauth2/authorize?client_id=${id.trim()}&scope=applications.commands+bot`);
  });
});

describe("actions and triggers", () => {
  it("adds a switched-on action at the end and takes a switched-off one out", () => {
    expect(withItem(["create", "read"], "capture", true)).toEqual(["create", "read", "capture"]);
    expect(withItem(["create", "read"], "create", false)).toEqual(["read"]);
  });

  it("saves actions when the integration does or starts something", () => {
    expect(actionsCanSave([], [])).toBe(false);
    expect(actionsCanSave([], ["note.created"])).toBe(true);
    expect(actionsCanSave(["meeting"], [])).toBe(true);
  });

  it("starts from the note events it has, else from added notes", () => {
    expect(startEvents(hook())).toEqual(["note.created"]);
    expect(startEvents(hook({ events: ["note.deleted", "note.updated", "note.moved"] }))).toEqual(["note.moved", "note.deleted"]);
  });

  it("needs an address the first time only, and asks for a signing secret only then", () => {
    expect(triggersCanSave(false, ["note.created"], "  ")).toBe(false);
    expect(triggersCanSave(false, [], "https://x.test")).toBe(false);
    expect(triggersCanSave(true, ["note.moved"], "")).toBe(true);
    expect(triggersBody(false, ["note.created"], " https://hooks.zapier.com/a ")).toEqual({
      events: ["note.created"], url: "https://hooks.zapier.com/a", rotate_secret: true,
    });
    expect(triggersBody(true, ["note.moved"], "")).toEqual({ events: ["note.moved"] });
  });
});

describe("live check", () => {
  it.each([
    [null, null, false],
    [null, "2026-10-09T10:00:00Z", true],
    ["2026-10-09T10:00:00Z", "2026-10-09T10:00:00Z", false],
    ["2026-10-09T10:00:00Z", "2026-10-09T10:05:00Z", true],
    [undefined, "", false],
  ])("before %j, now %j: heard %s", (before, now, heard) => {
    expect(heardFrom(before, now)).toBe(heard);
  });
});

describe("test ping", () => {
  function requests(rounds: Delivery[][], { fail = false } = {}) {
    let round = 0;
    return {
      send: vi.fn(async () => {
        if (fail) throw new Error("refused");
        return "d1";
      }),
      deliveries: vi.fn(async () => rounds[Math.min(round++, rounds.length - 1)]!),
      pause: vi.fn(async () => undefined),
    };
  }
  const other: Delivery = { id: "d0", state: "succeeded", attempts: 1 };

  it("is delivered once the delivery succeeds, waiting while it is untried", async () => {
    const r = requests([[other], [{ id: "d1", state: "pending", attempts: 0 }, other], [{ id: "d1", state: "succeeded", attempts: 1 }]]);
    await expect(ping(r)).resolves.toBe("delivered");
    expect(r.deliveries).toHaveBeenCalledTimes(3);
    expect(r.pause).toHaveBeenCalledWith(1000);
  });

  it("fails when tried without success, when never tried in twenty rounds, or when a request fails", async () => {
    await expect(ping(requests([[{ id: "d1", state: "failed", attempts: 1 }]]))).resolves.toBe("failed");
    const stalled = requests([[{ id: "d1", state: "pending", attempts: 0 }]]);
    await expect(ping(stalled)).resolves.toBe("failed");
    expect(stalled.deliveries).toHaveBeenCalledTimes(20);
    await expect(ping(requests([], { fail: true }))).resolves.toBe("failed");
  });
});

describe("last use", () => {
  const now = Date.parse("2026-10-09T12:00:00Z");
  const before = (minutes: number) => new Date(now - minutes * 60_000).toISOString();

  it.each([
    [0.4, "just now"],
    [-5, "just now"],
    [1, "1 min ago"],
    [59.4, "59 min ago"],
    [59.6, "1 h ago"],
    [90, "2 h ago"],
    [47 * 60, "47 h ago"],
    [48 * 60, "2 days ago"],
    [60 * 60, "3 days ago"],
  ])("%d minutes ago reads %j", (minutes, text) => {
    expect(ago(before(minutes), now)).toBe(text);
  });

  it("tells an unfinished, an unused and a used integration apart", () => {
    expect(statusOf(hook({ ready: false, last_inbound_at: before(5) }), now)).toEqual({ text: "Finish the setup to start using it", tone: "warning" });
    expect(statusOf(hook(), now)).toEqual({ text: "Ready. Waiting for its first command.", tone: "muted" });
    expect(statusOf(hook({ last_inbound_at: before(90) }), now)).toEqual({ text: "Last used 2 h ago", tone: "muted" });
  });
});

describe("action key examples", () => {
  const url = "https://api.korvel.test/v1/webhooks/h1/inbound";

  it("writes a curl command over four lines that makes a note from the service", () => {
    expect(curlExample(url, "kvk_1", "make").split("\n")).toEqual([
      `curl -X POST ${url} \\`,
      '  -H "Authorization: Bearer kvk_1" \\',
      '  -H "Content-Type: application/json" \\',
      `  -d '{"action": "create", "title": "From Make", "content": "Hello"}'`,
    ]);
    expect(curlExample(url, "k", "webhook")).toContain('"title": "From Custom webhook"');
  });

  it("gives the Shortcuts action and Otter's address with the key", () => {
    expect(shortcutsExample(url, "kvk_1").split("\n")).toEqual([
      `URL: ${url}`, "Method: POST", "Headers: Authorization = Bearer kvk_1", "Request Body (JSON): action = capture, content = Shortcut Input",
    ]);
    expect(urlWithKey(url, "kvk_a-b")).toBe(`${url}?key=kvk_a-b`);
  });
});
