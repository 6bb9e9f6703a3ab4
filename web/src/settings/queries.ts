// The settings sections' cached server data, one key and one fetch each, and the changes they make.
// The account record (`me`) and the workspace list are the frame's, in lib/queries.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { useStepUpAction } from "../components/auth/useStepUpAction";
import { api, uploadAvatar } from "../lib/api";
import { isRecord } from "@korvel/core";
import { hasText, itemsOf, meQuery, useChange, type Account, type AfterChange } from "../lib/queries";
import { isUser, rememberUser, type User } from "../lib/session";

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

// ---- changes: each owns its request and the cache entries it makes stale ----

/** Puts a changed account record where the sections and the account menu read it. */
function useReplaceAccount() {
  const client = useQueryClient();
  return (user: User) => {
    client.setQueryData(meQuery.queryKey, user);
    rememberUser(user);
  };
}

export function useRenameAccount(screen?: AfterChange<User, string>) {
  const replace = useReplaceAccount();
  return useChange({ mutationFn: async (name: string) => unwrap(await api.PATCH("/v1/me", { body: { name } }), isUser), onSuccess: replace }, screen);
}

export function useUploadAvatar() {
  const replace = useReplaceAccount();
  return useChange({ mutationFn: uploadAvatar, onSuccess: replace });
}

/** Removes the photo of `me`, the record shown now. */
export function useRemoveAvatar(me: Account) {
  const replace = useReplaceAccount();
  return useChange({
    mutationFn: async () => unwrap(await api.DELETE("/v1/me/avatar")),
    onSuccess: () => {
      const { avatar_url: _gone, ...rest } = me;
      replace(rest);
    },
  });
}

// Changes the server may refuse until the password is confirmed again: run through useStepUpAction.

export async function changePassword(password: string): Promise<void> {
  unwrap(await api.POST("/v1/me/password", { body: { password } }));
}

export async function deleteAccount(): Promise<void> {
  unwrap(await api.DELETE("/v1/me"));
}

const isSetupAnswer = (v: unknown): v is { secret: string; otpauth_uri: string } =>
  isRecord(v) && typeof v.secret === "string" && typeof v.otpauth_uri === "string";
const isCodesAnswer = (v: unknown): v is { recovery_codes: string[] } =>
  isRecord(v) && Array.isArray(v.recovery_codes) && v.recovery_codes.every((c) => typeof c === "string");

/** A new authenticator key, not in force until confirmed with a code from the app. */
export async function beginTwoFactor(): Promise<{ secret: string; otpauth_uri: string }> {
  return unwrap(await api.POST("/v1/me/2fa/totp"), isSetupAnswer);
}

export async function newRecoveryCodes(): Promise<string[]> {
  return unwrap(await api.POST("/v1/me/2fa/recovery-codes"), isCodesAnswer).recovery_codes;
}

/** Puts two-step verification in force with the app's first code; the answer is the recovery codes. */
export function useConfirmTwoFactor(screen?: AfterChange<string[], string>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async (code: string) => unwrap(await api.POST("/v1/me/2fa/totp/confirm", { body: { code } }), isCodesAnswer).recovery_codes,
      onSuccess: () => void client.invalidateQueries({ queryKey: meQuery.queryKey }),
    },
    screen,
  );
}

export function useTurnOffTwoFactor() {
  const client = useQueryClient();
  return useStepUpAction(
    async () => unwrap(await api.DELETE("/v1/me/2fa")),
    () => void client.invalidateQueries({ queryKey: meQuery.queryKey }),
  );
}

export interface NewApiToken {
  name: string;
  scopes: string[];
}

const hasValue = (v: unknown): v is { value: string } => isRecord(v) && typeof v.value === "string" && v.value !== "";

/** Makes a token; `onMade` gets its value, which the server shows this once. */
export function useCreateApiToken(onMade: (value: string) => void) {
  const client = useQueryClient();
  return useStepUpAction(
    async ({ name, scopes }: NewApiToken) => unwrap(await api.POST("/v1/me/tokens", { body: { name, scopes } }), hasValue).value,
    (value) => {
      onMade(value);
      void client.invalidateQueries({ queryKey: apiTokensQuery.queryKey });
    },
  );
}

export function useRevokeApiToken() {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (id: string) => unwrap(await api.DELETE("/v1/me/tokens/{id}", { params: { path: { id } } })),
    onSettled: () => void client.invalidateQueries({ queryKey: apiTokensQuery.queryKey }),
  });
}

export function useDisconnectApp() {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (id: string) => unwrap(await api.DELETE("/v1/me/connected-apps/{id}", { params: { path: { id } } })),
    onSettled: () => void client.invalidateQueries({ queryKey: connectedAppsQuery.queryKey }),
  });
}

/** Signs one device out; the list is read again unless it was this one, whose session is over. */
export function useSignOutDevice(screen?: AfterChange<Device, Device>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async (device: Device) => {
        unwrap(await api.DELETE("/v1/me/devices/{id}", { params: { path: { id: device.id } } }));
        return device;
      },
      onSettled: (device) => {
        if (!device?.current) void client.invalidateQueries({ queryKey: devicesQuery.queryKey });
      },
    },
    screen,
  );
}

export function useSignOutOtherDevices() {
  const client = useQueryClient();
  return useChange({
    mutationFn: async () => unwrap(await api.POST("/v1/me/devices/sign-out-others")),
    onSettled: () => void client.invalidateQueries({ queryKey: devicesQuery.queryKey }),
  });
}

/** Saves the e-mail flags, showing them at once; a refusal puts back what was there. */
export function useSaveNotificationSettings() {
  const client = useQueryClient();
  const key = notificationSettingsQuery.queryKey;
  return useMutation({
    mutationFn: async (next: NotificationSettings) => unwrap(await api.PUT("/v1/me/notification-settings", { body: next }), isNotificationSettings),
    onMutate: async (next) => {
      await client.cancelQueries({ queryKey: key });
      const previous = client.getQueryData(key);
      client.setQueryData(key, next);
      return { previous };
    },
    onError: (_error, _next, context) => {
      if (context?.previous) client.setQueryData(key, context.previous);
    },
    onSuccess: (saved) => client.setQueryData(key, saved),
  });
}
