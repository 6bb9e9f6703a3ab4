// The decisions of the integration panels and the install wizard, apart from their drawing: which
// steps a kind goes through, when a step may be saved and what it sends, when a half-made
// integration is removed, when the live check has heard from the service, how a test ping ends, and
// how long ago an integration was last used.
import { t } from "../lib/messages";
import type { Delivery, IntegrationConnect, Webhook, WebhookEvent, WebhookUpdate } from "./api";
import { noteEvents } from "./api";
import { sampleJson, serviceName, serviceOf, type IntegrationKind, type SetupField, type SetupKey } from "./catalog";

// ----- wizard -----

export type Step = "overview" | "setup" | "actions" | "triggers" | "test";

const ALL_STEPS: readonly Step[] = ["overview", "setup", "actions", "triggers", "test"];

/** The wizard's steps for a kind: kinds without triggers skip that step. */
export function wizardSteps(kind: IntegrationKind): Step[] {
  return serviceOf(kind).triggers ? [...ALL_STEPS] : ALL_STEPS.filter((s) => s !== "triggers");
}

/** The step after (by +1) or before (by -1) another, staying at the ends. */
export function stepBy(steps: readonly Step[], step: Step, by: 1 | -1): Step {
  const at = steps.indexOf(step) + by;
  return steps[Math.min(Math.max(at, 0), steps.length - 1)]!;
}

/**
 * Whether closing the wizard removes the integration: it was made but not yet set up, and the user
 * left on the connect step, where a service that never got its values cannot use it.
 */
export function removesOnClose(webhook: Webhook | undefined, step: Step): boolean {
  return webhook !== undefined && step === "setup" && !webhook.ready;
}

// ----- connection -----

/** A code that has not expired yet; an unreadable expiry counts as expired. */
export function codeLive(code: IntegrationConnect | null, now: number): code is IntegrationConnect {
  if (!code) return false;
  const expires = Date.parse(code.expires_at);
  return !Number.isNaN(expires) && expires > now;
}

export type SetupValues = Partial<Record<SetupKey, string>>;

/** Before the integration is ready every value is needed; afterwards any one may be replaced alone. */
export function setupCanSave(ready: boolean, fields: readonly SetupField[], values: SetupValues): boolean {
  return ready || fields.every((f) => (values[f.key] ?? "").trim() !== "");
}

/** The values typed (trimmed), and a new action key when asked; null when there is nothing to send. */
export function setupBody(fields: readonly SetupField[], values: SetupValues, rotateKey: boolean): WebhookUpdate | null {
  const body: WebhookUpdate = {};
  for (const f of fields) {
    const value = (values[f.key] ?? "").trim();
    if (value !== "") body[f.key] = value;
  }
  if (rotateKey) body.rotate_action_key = true;
  return Object.keys(body).length === 0 ? null : body;
}

const DISCORD_APPLICATION_ID = /^[0-9]{5,25}$/;

/** Discord's page that adds the user's application and its commands to a server, for a typed id. */
export function discordInvite(applicationId: string): string | undefined {
  const id = applicationId.trim();
  if (!DISCORD_APPLICATION_ID.test(id)) return undefined;
  return `https://discord.com/oauth2/authorize?client_id=${id}&scope=applications.commands+bot`;
}

// ----- actions and triggers -----

/** A list with an item switched on (added at the end) or off (taken out). */
export function withItem<T>(list: readonly T[], item: T, on: boolean): T[] {
  const rest = list.filter((x) => x !== item);
  return on ? [...rest, item] : rest;
}

/** Saving an integration that may do nothing and starts nothing is pointless. */
export const actionsCanSave = (actions: readonly string[], events: readonly string[]): boolean => actions.length > 0 || events.length > 0;

/** The events a triggers panel starts with: the note events it has, else added notes. */
export function startEvents(webhook: Webhook): WebhookEvent[] {
  return webhook.events.length > 0 ? noteEvents.filter((e) => webhook.events.includes(e)) : ["note.created"];
}

/** Some event is chosen, and triggers set up for the first time have an address. */
export function triggersCanSave(had: boolean, events: readonly WebhookEvent[], url: string): boolean {
  return events.length > 0 && (had || url.trim() !== "");
}

/**
 * The events, the address only when one is typed, and a new signing secret only when triggers are
 * set up for the first time: the secret is shown once, then, and later saves keep it.
 */
export function triggersBody(had: boolean, events: readonly WebhookEvent[], url: string): WebhookUpdate {
  const body: WebhookUpdate = { events: [...events] };
  if (url.trim() !== "") body.url = url.trim();
  if (!had) body.rotate_secret = true;
  return body;
}

// ----- live check and test ping -----

/** The service was heard from since the check began: a request newer than the one known then. */
export function heardFrom(before: string | null | undefined, now: string | null | undefined): boolean {
  return !!now && now !== (before ?? "");
}

export type Ping = "idle" | "sending" | "delivered" | "failed";

export interface PingRequests {
  send(): Promise<string>;
  deliveries(): Promise<Delivery[]>;
  pause(ms: number): Promise<void>;
}

export const PING_ROUNDS = 20;
export const PING_PAUSE_MS = 1000;

/**
 * Sends a test event and follows its delivery: succeeded is delivered; tried without success is
 * failed; not yet tried waits for the next round. Twenty rounds without an outcome, or any failed
 * request, end as failed.
 */
export async function ping(requests: PingRequests): Promise<"delivered" | "failed"> {
  try {
    const id = await requests.send();
    for (let round = 0; round < PING_ROUNDS; round++) {
      await requests.pause(PING_PAUSE_MS);
      const delivery = (await requests.deliveries()).find((d) => d.id === id);
      if (delivery?.state === "succeeded") return "delivered";
      if (delivery && delivery.attempts > 0) return "failed";
    }
  } catch {
    // A refused or failed request is a failed test, shown as such.
  }
  return "failed";
}

// ----- the installed list -----

/** How long ago a time was, in whole minutes, hours or days, each rounded from the finer one. */
export function ago(iso: string, now: number): string {
  const minutes = Math.round((now - Date.parse(iso)) / 60_000);
  if (!(minutes >= 1)) return t("integrations.agoNow");
  if (minutes < 60) return t("integrations.agoMinutes", { n: minutes });
  const hours = Math.round(minutes / 60);
  if (hours < 48) return t("integrations.agoHours", { n: hours });
  return t("integrations.agoDays", { n: Math.round(hours / 24) });
}

export type Tone = "warning" | "muted";

export function statusOf(webhook: Webhook, now: number): { text: string; tone: Tone } {
  if (!webhook.ready) return { text: t("integrations.status.setup"), tone: "warning" };
  if (webhook.last_inbound_at) return { text: t("integrations.status.used", { when: ago(webhook.last_inbound_at, now) }), tone: "muted" };
  return { text: t("integrations.status.waiting"), tone: "muted" };
}

// ----- the action key's examples -----

/** A request that makes a note with the key, as a shell command over four lines. */
export function curlExample(inboundUrl: string, key: string, kind: IntegrationKind): string {
  const body = sampleJson({ action: "create", title: `From ${serviceName(kind)}`, content: "Hello" });
  return [
    `curl -X POST ${inboundUrl} \\`,
    `  -H "Authorization: Bearer ${key}" \\`,
    `  -H "Content-Type: application/json" \\`,
    `  -d '${body}'`,
  ].join("\n");
}

/** What goes into the Shortcuts app's Get Contents of URL action. */
export function shortcutsExample(inboundUrl: string, key: string): string {
  return [
    `URL: ${inboundUrl}`,
    "Method: POST",
    `Headers: Authorization = Bearer ${key}`,
    "Request Body (JSON): action = capture, content = Shortcut Input",
  ].join("\n");
}

/** Otter cannot send headers: the key rides in the address. */
export const urlWithKey = (inboundUrl: string, key: string): string => `${inboundUrl}?key=${encodeURIComponent(key)}`;
