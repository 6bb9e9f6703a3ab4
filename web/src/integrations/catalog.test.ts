import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { parse } from "yaml";
import {
  actionDesc, actionsFor, categoryOf, commandPrefix, connectSteps, defaultActions, inboundSetup, linkCommand, logoOf,
  serviceDesc, serviceName, serviceOf, services, setupFields, setupSteps, slackManifest, triggerSteps, tryCommands,
} from "./catalog";

/** The server's table of kinds, read from the webhook service's source: its display names and its adapters. */
function serverKinds(): { names: Map<string, string>; adapters: Set<string> } {
  const source = readFileSync(resolve(__dirname, "../../../internal/webhooks/webhooks.cpp"), "utf8");
  const body = (start: string) => {
    const from = source.indexOf(start);
    expect(from, start).toBeGreaterThan(-1);
    return source.slice(from, source.indexOf("\n}\n", from));
  };
  const names = new Map([...body("display_names()").matchAll(/\{"([a-z0-9_]+)", "([^"]+)"\}/g)].map((m) => [m[1]!, m[2]!]));
  const adapters = new Set([...body("adapters() {").matchAll(/"([a-z0-9_]+)"/g)].map((m) => m[1]!));
  return { names, adapters };
}

describe("the catalog and the server's kinds", () => {
  const { names, adapters } = serverKinds();
  const kinds = services.map((s) => s.kind);

  it("lists exactly the kinds the server has an adapter for, once each", () => {
    expect(adapters.size).toBe(25);
    expect(new Set(kinds).size).toBe(kinds.length);
    expect([...kinds].sort()).toEqual([...adapters].sort());
  });

  it("names them as the server does, but for the custom webhook", () => {
    for (const s of services) {
      if (s.kind === "webhook") continue;
      expect(s.name, s.kind).toBe(names.get(s.kind));
    }
    expect(names.get("webhook")).toBe("Webhook");
    expect(serviceName("webhook")).toBe("Custom webhook");
  });

  it("shows the server's two kinds without an adapter under their own kind name, with nothing to offer", () => {
    const extra = [...names.keys()].filter((k) => !adapters.has(k)).sort();
    expect(extra).toEqual(["google_chat", "ntfy"]);
    for (const kind of [...extra, "foo_bar"]) {
      expect(serviceOf(kind)).toEqual({ kind, name: kind, chat: false, triggers: false, notetaker: false });
      expect(actionsFor(kind)).toEqual([]);
      expect(defaultActions(kind)).toEqual([]);
      expect(inboundSetup(kind)).toBe("key");
      expect(categoryOf(serviceOf(kind))).toBe("automation");
      expect(logoOf(kind)).toBeUndefined();
      expect(serviceDesc(kind)).toBe("");
    }
  });
});

describe("kinds", () => {
  const SEVEN = ["capture", "create", "append", "daily", "search", "list", "read"];

  it.each([
    ["slack", "chat", "slack", SEVEN],
    ["telegram", "chat", "telegram", SEVEN],
    ["rocket_chat", "chat", "token", SEVEN],
    ["zapier", "automation", "key", SEVEN],
    ["shortcuts", "automation", "key", SEVEN],
    ["webhook", "automation", "key", SEVEN],
    ["otter", "notetaker", "key", ["meeting"]],
    ["tldv", "notetaker", "key", ["meeting"]],
    ["fireflies", "notetaker", "signedApi", ["meeting"]],
    ["read_ai", "notetaker", "signed", ["meeting"]],
  ])("%s is %s, set up by %s, and starts with %j", (kind, category, setup, actions) => {
    expect(categoryOf(serviceOf(kind))).toBe(category);
    expect(inboundSetup(kind)).toBe(setup);
    expect(defaultActions(kind)).toEqual(actions);
  });

  it("offers the risky actions to chat and automation kinds, switched off, and only meetings to note-takers", () => {
    expect(actionsFor("zapier").slice(7)).toEqual(["update", "move", "delete"]);
    expect(actionsFor("otter")).toEqual(["meeting"]);
  });

  it("has triggers for the automation tools except Apple Shortcuts", () => {
    expect(services.filter((s) => s.triggers).map((s) => s.kind)).toEqual([
      "zapier", "make", "n8n", "pipedream", "activepieces", "power_automate", "ifttt", "webhook",
    ]);
  });

  it("has a logo for every kind but the custom webhook", () => {
    expect(services.filter((s) => logoOf(s.kind) === undefined).map((s) => s.kind)).toEqual(["webhook"]);
    expect(logoOf("read_ai")).toBe("/integrations/read_ai.svg");
  });
});

describe("texts", () => {
  it("has a description and three set-up steps for every kind", () => {
    for (const { kind } of services) {
      expect(serviceDesc(kind), kind).not.toBe("");
      expect(setupSteps(kind), kind).toHaveLength(3);
    }
  });

  it("has trigger steps for the kinds with triggers, connect steps for the own bots, and samples for chat apps", () => {
    const has = (lines: (kind: string) => string[]) => services.filter((s) => lines(s.kind).length > 0).map((s) => s.kind);
    expect(has(triggerSteps)).toEqual(services.filter((s) => s.triggers).map((s) => s.kind));
    expect(has(connectSteps)).toEqual(["slack", "discord", "telegram"]);
    expect(has(tryCommands)).toEqual(services.filter((s) => s.chat).map((s) => s.kind));
  });

  it("writes each automation tool's sample body into its last step as JSON with a blank after each colon and comma", () => {
    expect(setupSteps("zapier")[2]).toBe('Use a JSON body such as {"action": "create", "folder": "Leads", "title": "…", "content": "…"}');
    expect(setupSteps("n8n")[2]).toBe('Send JSON such as {"action": "create", "title": "…", "content": "…"}. The answer has the note\'s path and link.');
    expect(setupSteps("ifttt")[2]).toBe('Use a body such as {"action": "capture", "content": "{{TextField}}"}');
    expect(setupSteps("webhook")[0]).toBe("POST JSON to the Korvel URL below with the header Authorization: Bearer and your action key.");
  });

  it("describes an action for chat apps or for tools, and a meeting only one way", () => {
    expect(actionDesc("list", true)).toBe("list Folder shows its notes and subfolders.");
    expect(actionDesc("list", false)).toBe("list: the notes and subfolders of a folder.");
    expect(actionDesc("meeting", true)).toBe(actionDesc("meeting", false));
  });

  it("asks each set-up kind for its own values", () => {
    const keys = (setup: keyof typeof setupFields) => setupFields[setup].map((f) => `${f.key}${f.secret ? "*" : ""}`);
    expect(keys("discord")).toEqual(["application_id", "public_key", "bot_token*"]);
    expect(keys("telegram")).toEqual(["bot_token*", "chat_id"]);
    expect(keys("signedApi")).toEqual(["signing_secret*", "inbound_token*"]);
    expect(keys("key")).toEqual([]);
  });
});

describe("chat commands", () => {
  it.each([
    ["slack", "/korvel ", "/korvel link AB12C-DE34F"],
    ["mattermost", "/korvel ", "/link AB12C-DE34F"],
    ["discord", "/", "/link code: AB12C-DE34F"],
    ["telegram", "/", "/link AB12C-DE34F"],
    ["teams", "@Korvel ", "/link AB12C-DE34F"],
    ["zulip", "@**Korvel** ", "/link AB12C-DE34F"],
    ["rocket_chat", "korvel ", "/link AB12C-DE34F"],
    ["zapier", "", "/link AB12C-DE34F"],
  ])("%s: prefix %j, link command %j", (kind, prefix, link) => {
    expect(commandPrefix(kind)).toBe(prefix);
    expect(linkCommand(kind, "AB12C-DE34F")).toBe(link);
  });
});

describe("the Slack manifest", () => {
  const url = "https://api.korvel.test/v1/webhooks/h1/inbound";

  it("calls the inbound address for the slash command and for interactivity", () => {
    const text = slackManifest(url);
    expect(text.split(url)).toHaveLength(3);
    expect(text.endsWith("\n")).toBe(true);
    expect(text).toContain('      usage_hint: "new Title | text, append Note | text, list Folder, search words"\n');
    expect(parse(text)).toEqual({
      display_information: { name: "Korvel" },
      features: {
        bot_user: { display_name: "Korvel" },
        slash_commands: [{ command: "/korvel", url, description: "Create, find, and organize Korvel notes", usage_hint: "new Title | text, append Note | text, list Folder, search words" }],
        shortcuts: [{ name: "Save to Korvel", type: "message", callback_id: "korvel_save", description: "Save this message to your Korvel inbox" }],
      },
      oauth_config: { scopes: { bot: ["commands"] } },
      settings: { interactivity: { is_enabled: true, request_url: url } },
    });
  });
});
