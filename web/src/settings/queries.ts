// The settings sections' cached server data, one key and one fetch each. The account record (`me`)
// and the workspace list are the frame's, in lib/queries.
import { queryOptions } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { api } from "../lib/api";
import { hasText, isRecord, itemsOf } from "../lib/queries";

export interface Device {
  id: string;
  name: string;
  platform: string;
  app_version?: string;
  last_seen_at: string;
  current?: boolean;
}

export interface ConnectedApp {
  id: string;
  client_name: string;
  scopes: string[];
  vault_ids: string[];
  last_used_at?: string | null;
}

export interface ApiToken {
  id: string;
  name: string;
  prefix: string;
  scopes: string[];
  last_used_at?: string | null;
}

export const NOTIFICATION_KINDS = ["comment", "share", "mention", "resolved"] as const;
export type NotificationKind = (typeof NOTIFICATION_KINDS)[number];

/** The server's record; members other than `email` are kept as read and sent back unchanged. */
export interface NotificationSettings {
  email: Record<NotificationKind, boolean>;
  [member: string]: unknown;
}

const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === "string");

const isDevice = (v: unknown) => isRecord(v) && hasText(v, "id", "platform", "last_seen_at");
const isConnectedApp = (v: unknown) => isRecord(v) && hasText(v, "id", "client_name") && isTextList(v.scopes);
const isApiToken = (v: unknown) => isRecord(v) && hasText(v, "id", "name", "prefix") && isTextList(v.scopes);

export function isNotificationSettings(v: unknown): v is NotificationSettings {
  return isRecord(v) && isRecord(v.email) && NOTIFICATION_KINDS.every((k) => typeof (v.email as Record<string, unknown>)[k] === "boolean");
}

export const devicesQuery = queryOptions({
  queryKey: ["devices"],
  queryFn: async () => unwrap(await api.GET("/v1/me/devices"), itemsOf<Device>(isDevice)).items,
});

export const connectedAppsQuery = queryOptions({
  queryKey: ["connected-apps"],
  queryFn: async () =>
    unwrap(await api.GET("/v1/me/connected-apps"), itemsOf<ConnectedApp>(isConnectedApp)).items.map((app) => ({
      ...app,
      vault_ids: isTextList(app.vault_ids) ? app.vault_ids : [],
    })),
});

export const apiTokensQuery = queryOptions({
  queryKey: ["api-tokens"],
  queryFn: async () => unwrap(await api.GET("/v1/me/tokens"), itemsOf<ApiToken>(isApiToken)).items,
  retry: false,
});

export const notificationSettingsQuery = queryOptions({
  queryKey: ["notification-settings"],
  queryFn: async () => unwrap(await api.GET("/v1/me/notification-settings"), isNotificationSettings),
});
