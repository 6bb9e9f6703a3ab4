// The server's integrations of a vault (its webhooks) and the requests that make, change and remove
// them. An action key or signing secret comes only in the answer to the request that made it; these
// functions hand it to the caller and nothing here keeps it: the list query holds records only.
import { queryOptions } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { api } from "../lib/api";
import { isRecord } from "@korvel/core";
import { hasText, itemsOf } from "../lib/queries";
import type { SetupKey } from "./catalog";

export interface Chat {
  id: string;
  name: string;
}

/** The server's record of one integration. */
export interface Webhook {
  id: string;
  kind: string;
  description?: string;
  active?: boolean;
  ready: boolean;
  /** The server's own bot serves it: chats connect with a code. */
  korvel_bot?: boolean;
  /** Where the service sends its requests. */
  inbound_url?: string;
  chats?: Chat[];
  actions: string[];
  folder?: string;
  events: string[];
  /** The workflow's address, masked. */
  url?: string;
  last_inbound_at?: string | null;
}

/** A one-time code that connects a chat to the server's own bot. */
export interface IntegrationConnect {
  code: string;
  url: string;
  group_url?: string;
  expires_at: string;
}

export interface Delivery {
  id: string;
  state: string;
  attempts: number;
}

/** What a change answers: the new record, and a secret made by it, if any (shown once). */
export interface Saved {
  webhook: Webhook;
  actionKey?: string;
  secret?: string;
}

export type WebhookEvent = "note.created" | "note.moved" | "note.deleted";
export const noteEvents: readonly WebhookEvent[] = ["note.created", "note.moved", "note.deleted"];

export interface WebhookUpdate extends Partial<Record<SetupKey, string>> {
  actions?: string[];
  folder?: string;
  events?: string[];
  url?: string;
  active?: boolean;
  rotate_secret?: boolean;
  rotate_action_key?: boolean;
}

const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === "string");

export function isWebhook(v: unknown): v is Webhook {
  return isRecord(v) && hasText(v, "id", "kind") && typeof v.ready === "boolean" && isTextList(v.actions) && isTextList(v.events);
}

const isConnect = (v: unknown): v is IntegrationConnect => isRecord(v) && hasText(v, "code", "url", "expires_at");
const isDelivery = (v: unknown) => isRecord(v) && hasText(v, "id", "state") && typeof v.attempts === "number";
const isSavedAnswer = (v: unknown): v is { webhook: Webhook; action_key?: unknown; secret?: unknown } => isRecord(v) && isWebhook(v.webhook);

const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

function saved(answer: { webhook: Webhook; action_key?: unknown; secret?: unknown }): Saved {
  return { webhook: answer.webhook, actionKey: text(answer.action_key), secret: text(answer.secret) };
}

const one = (vault_id: string, webhook_id: string) => ({ params: { path: { vault_id, webhook_id } } });

export const webhooksQuery = (vaultId: string) =>
  queryOptions({
    queryKey: ["webhooks", vaultId],
    queryFn: async () =>
      unwrap(await api.GET("/v1/vaults/{vault_id}/webhooks", { params: { path: { vault_id: vaultId } } }), itemsOf<Webhook>(isWebhook)).items,
    // A refusal (not an admin of the vault) is the answer, not a hiccup to try again.
    retry: false,
  });

export async function createWebhook(vaultId: string, kind: string, actions: string[]): Promise<Saved> {
  return saved(unwrap(await api.POST("/v1/vaults/{vault_id}/webhooks", { params: { path: { vault_id: vaultId } }, body: { kind, events: [], actions } }), isSavedAnswer));
}

export async function readWebhook(vaultId: string, id: string): Promise<Webhook> {
  return unwrap(await api.GET("/v1/vaults/{vault_id}/webhooks/{webhook_id}", one(vaultId, id)), isWebhook);
}

export async function updateWebhook(vaultId: string, id: string, body: WebhookUpdate): Promise<Saved> {
  return saved(unwrap(await api.PATCH("/v1/vaults/{vault_id}/webhooks/{webhook_id}", { ...one(vaultId, id), body }), isSavedAnswer));
}

export async function deleteWebhook(vaultId: string, id: string): Promise<void> {
  unwrap(await api.DELETE("/v1/vaults/{vault_id}/webhooks/{webhook_id}", one(vaultId, id)));
}

export async function connectCode(vaultId: string, id: string): Promise<IntegrationConnect> {
  return unwrap(await api.POST("/v1/vaults/{vault_id}/webhooks/{webhook_id}/connect", one(vaultId, id)), isConnect);
}

export async function disconnectChat(vaultId: string, id: string, chatId: string): Promise<void> {
  await api.DELETE("/v1/vaults/{vault_id}/webhooks/{webhook_id}/chats/{chat_id}", {
    params: { path: { vault_id: vaultId, webhook_id: id, chat_id: chatId } },
  });
}

export async function sendTest(vaultId: string, id: string): Promise<string> {
  return unwrap(await api.POST("/v1/vaults/{vault_id}/webhooks/{webhook_id}/test", one(vaultId, id)), (v): v is { id: string } => isRecord(v) && hasText(v, "id")).id;
}

/** How many of the latest deliveries a test looks through for its own. */
const DELIVERIES_READ = 10;

export async function readDeliveries(vaultId: string, id: string): Promise<Delivery[]> {
  const answer = await api.GET("/v1/vaults/{vault_id}/webhooks/{webhook_id}/deliveries", {
    params: { path: { vault_id: vaultId, webhook_id: id }, query: { limit: DELIVERIES_READ } },
  });
  return unwrap(answer, itemsOf<Delivery>(isDelivery)).items;
}
