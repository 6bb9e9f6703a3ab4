// What the interface knows of the services an integration can join to a vault: the kinds, their
// names, how each one reaches the server (which decides the set-up the user does), the actions each
// kind offers, and the texts about them. The server keeps the same list of kinds.
import { isMessageKey, t, type MessageKey } from "../lib/messages";

/** An integration's kind as the server names it; the server may know kinds this list does not. */
export type IntegrationKind = string;

export type Category = "chat" | "notetaker" | "automation";

/** How a kind's messages reach the server, and so what the user pastes back. */
export type InboundSetup = "slack" | "discord" | "telegram" | "teams" | "token" | "key" | "signed" | "signedApi";

export interface Service {
  kind: IntegrationKind;
  /** The brand name, never translated; empty for the custom webhook. */
  name: string;
  /** Takes commands typed in a chat. */
  chat: boolean;
  /** Can start a workflow of its own on note events. */
  triggers: boolean;
  /** Sends finished meetings. */
  notetaker: boolean;
}

type Row = readonly [kind: string, name: string, category: Category, triggers: boolean, setup: InboundSetup];

// In catalog order: chat apps, automation tools, note-takers.
const ROWS = [
  ["slack", "Slack", "chat", false, "slack"],
  ["teams", "Microsoft Teams", "chat", false, "teams"],
  ["discord", "Discord", "chat", false, "discord"],
  ["telegram", "Telegram", "chat", false, "telegram"],
  ["mattermost", "Mattermost", "chat", false, "token"],
  ["rocket_chat", "Rocket.Chat", "chat", false, "token"],
  ["zulip", "Zulip", "chat", false, "token"],
  ["zapier", "Zapier", "automation", true, "key"],
  ["make", "Make", "automation", true, "key"],
  ["n8n", "n8n", "automation", true, "key"],
  ["pipedream", "Pipedream", "automation", true, "key"],
  ["activepieces", "Activepieces", "automation", true, "key"],
  ["power_automate", "Power Automate", "automation", true, "key"],
  ["ifttt", "IFTTT", "automation", true, "key"],
  ["shortcuts", "Apple Shortcuts", "automation", false, "key"],
  ["webhook", "", "automation", true, "key"],
  ["read_ai", "Read.ai", "notetaker", false, "signed"],
  ["fathom", "Fathom", "notetaker", false, "signed"],
  ["fireflies", "Fireflies", "notetaker", false, "signedApi"],
  ["otter", "Otter", "notetaker", false, "key"],
  ["tldv", "tl;dv", "notetaker", false, "key"],
  ["granola", "Granola", "notetaker", false, "signedApi"],
  ["circleback", "Circleback", "notetaker", false, "signed"],
  ["avoma", "Avoma", "notetaker", false, "signed"],
  ["meetgeek", "MeetGeek", "notetaker", false, "signedApi"],
] as const satisfies readonly Row[];

export type KnownKind = (typeof ROWS)[number][0];

/** The catalog, in catalog order. */
export const services: readonly Service[] = ROWS.map(([kind, name, category, triggers]) => ({
  kind,
  name,
  chat: category === "chat",
  triggers,
  notetaker: category === "notetaker",
}));

const byKind = new Map<string, Service>(services.map((s) => [s.kind, s]));
const setupByKind = new Map<string, InboundSetup>(ROWS.map((r) => [r[0], r[4]]));

export const isKnownKind = (kind: IntegrationKind): kind is KnownKind => byKind.has(kind);

/** The catalog entry, or a stand-by named by the kind itself for a kind the catalog does not list. */
export function serviceOf(kind: IntegrationKind): Service {
  return byKind.get(kind) ?? { kind, name: kind, chat: false, triggers: false, notetaker: false };
}

export function serviceName(kind: IntegrationKind): string {
  return kind === "webhook" ? t("integrations.customWebhook") : serviceOf(kind).name;
}

export function serviceDesc(kind: IntegrationKind): string {
  return isKnownKind(kind) ? t(`integrations.${kind}.desc`) : "";
}

/** The lines of a message that holds one step (or sample) a line; none when there is no such message. */
function linesOf(key: string, values?: Record<string, string>): string[] {
  return isMessageKey(key) ? t(key, values).split("\n") : [];
}

/** How to make the tool start a workflow of its own, one step a line. */
export function triggerSteps(kind: IntegrationKind): string[] {
  return linesOf(`integrations.${kind}.steps`);
}

export function categoryOf(service: Service): Category {
  return service.chat ? "chat" : service.notetaker ? "notetaker" : "automation";
}

export const isNotetaker = (kind: IntegrationKind): boolean => serviceOf(kind).notetaker;

/** The kind's square logo among the interface's images; none for the custom webhook and unknown kinds. */
export function logoOf(kind: IntegrationKind): string | undefined {
  return isKnownKind(kind) && kind !== "webhook" ? `${import.meta.env.BASE_URL}integrations/${kind}.svg` : undefined;
}

// ----- actions -----

export const allActions = ["capture", "create", "append", "daily", "search", "list", "read", "update", "move", "delete"] as const;
export type IntegrationAction = (typeof allActions)[number] | "meeting";

/** Actions that change or remove existing text: off until turned on, drawn in the warning colour. */
export const riskyActions: ReadonlySet<IntegrationAction> = new Set<IntegrationAction>(["update", "move", "delete"]);

export function actionsFor(kind: IntegrationKind): readonly IntegrationAction[] {
  if (!isKnownKind(kind)) return [];
  return isNotetaker(kind) ? ["meeting"] : allActions;
}

/** The actions switched on when an integration is made. */
export function defaultActions(kind: IntegrationKind): IntegrationAction[] {
  return actionsFor(kind).filter((a) => !riskyActions.has(a));
}

export const actionLabel = (action: IntegrationAction): string => t(`integrations.action.${action}`);

/** What an action does, as a chat app's user types it or as a tool sends it. */
export function actionDesc(action: IntegrationAction, chat: boolean): string {
  return chat && action !== "meeting" ? t(`integrations.action.${action}.chat`) : t(`integrations.action.${action}.auto`);
}

/** An action the server reports that this list does not know keeps its own word. */
export function anyActionLabel(action: string): string {
  return (allActions as readonly string[]).includes(action) || action === "meeting" ? actionLabel(action as IntegrationAction) : action;
}

// ----- set-up -----

export function inboundSetup(kind: IntegrationKind): InboundSetup {
  return setupByKind.get(kind) ?? "key";
}

export type SetupKey = "signing_secret" | "public_key" | "application_id" | "bot_token" | "inbound_token" | "chat_id";

export interface SetupField {
  key: SetupKey;
  label: MessageKey;
  secret: boolean;
}

const field = (key: SetupKey, label: MessageKey, secret: boolean): SetupField => ({ key, label, secret });
const signingSecret = field("signing_secret", "integrations.actions.signingSecret", true);

/** The values the user pastes back, by set-up kind. */
export const setupFields: Readonly<Record<InboundSetup, readonly SetupField[]>> = {
  slack: [signingSecret],
  discord: [
    field("application_id", "integrations.actions.applicationId", false),
    field("public_key", "integrations.actions.publicKey", false),
    field("bot_token", "integrations.actions.discordBotToken", true),
  ],
  telegram: [field("bot_token", "integrations.wizard.botToken", true), field("chat_id", "integrations.wizard.chatId", false)],
  teams: [field("inbound_token", "integrations.actions.teamsToken", true)],
  token: [field("inbound_token", "integrations.actions.webhookToken", true)],
  key: [],
  signed: [signingSecret],
  signedApi: [signingSecret, field("inbound_token", "integrations.actions.apiKey", true)],
};

/**
 * Sample request bodies in the automation tools' set-up steps, written as compact JSON with a blank
 * after each colon and comma.
 */
const SETUP_SAMPLES: Partial<Record<KnownKind, Record<string, string>>> = {
  zapier: { action: "create", folder: "Leads", title: "…", content: "…" },
  make: { action: "append", path: "Log", content: "…" },
  n8n: { action: "create", title: "…", content: "…" },
  pipedream: { action: "daily", content: "…" },
  activepieces: { action: "create", title: "…", content: "…" },
  power_automate: { action: "create", folder: "Meetings", title: "…", content: "…" },
  ifttt: { action: "capture", content: "{{TextField}}" },
};

export function sampleJson(value: Record<string, string | boolean | Record<string, string>>): string {
  const entries = Object.entries(value).map(([k, v]) => `${JSON.stringify(k)}: ${typeof v === "object" ? sampleJson(v) : JSON.stringify(v)}`);
  return `{${entries.join(", ")}}`;
}

/** The steps of setting up the user's own bot, app or tool for a kind, one a line. */
export function setupSteps(kind: IntegrationKind): string[] {
  const sample = isKnownKind(kind) ? SETUP_SAMPLES[kind] : undefined;
  return linesOf(`integrations.actions.setup.${kind}`, sample ? { body: sampleJson(sample) } : undefined);
}

/** The steps of connecting a chat to the server's own bot, one a line. */
export const connectSteps = (kind: IntegrationKind): string[] => linesOf(`integrations.connect.steps.${kind}`);

/** The chat commands the check step suggests trying, one a line. */
export const tryCommands = (kind: IntegrationKind): string[] => linesOf(`integrations.try.${kind}`);

// ----- chat commands -----

const PREFIXES: Partial<Record<KnownKind, string>> = {
  slack: "/korvel ",
  mattermost: "/korvel ",
  telegram: "/",
  discord: "/",
  teams: "@Korvel ",
  zulip: "@**Korvel** ",
  rocket_chat: "korvel ",
};

/** What starts a command in the kind's chat, as the examples write it. */
export function commandPrefix(kind: IntegrationKind): string {
  return (isKnownKind(kind) && PREFIXES[kind]) || "";
}

/** The command that connects a chat to the server's own bot with a one-time code. */
export function linkCommand(kind: IntegrationKind, code: string): string {
  if (kind === "slack") return `/korvel link ${code}`;
  if (kind === "discord") return `/link code: ${code}`;
  return `/link ${code}`;
}

/** The app manifest for the user's own Slack app, calling the integration's address. */
export function slackManifest(inboundUrl: string): string {
  return [
    "display_information:",
    "  name: Korvel",
    "features:",
    "  bot_user:",
    "    display_name: Korvel",
    "  slash_commands:",
    "    - command: /korvel",
    `      url: ${inboundUrl}`,
    "      description: Create, find, and organize Korvel notes",
    '      usage_hint: "new Title | text, append Note | text, list Folder, search words"',
    "  shortcuts:",
    "    - name: Save to Korvel",
    "      type: message",
    "      callback_id: korvel_save",
    "      description: Save this message to your Korvel inbox",
    "oauth_config:",
    "  scopes:",
    "    bot:",
    "      - commands",
    "settings:",
    "  interactivity:",
    "    is_enabled: true",
    `    request_url: ${inboundUrl}`,
    "",
  ].join("\n");
}
