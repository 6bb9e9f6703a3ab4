// What a workspace's vault session takes from the page: the server's address, the sign-in with its
// access token, and this device's name and id for conflict copies and commits.
import type { VaultSessionOptions } from "@korvel/sync";
import { apiBaseUrl } from "../lib/config";
import { accessToken, deviceName, deviceKey, refresh, sessionStore, storageGet } from "../lib/session";

export type SessionEnvironment = Pick<VaultSessionOptions, "apiBase" | "auth" | "deviceName" | "deviceId">;

export function appSessionEnvironment(): SessionEnvironment {
  return {
    apiBase: apiBaseUrl(),
    deviceName: deviceName(),
    deviceId: storageGet(deviceKey),
    auth: {
      status: () => sessionStore.get().status,
      subscribe: (listener) => sessionStore.subscribe(() => listener()),
      accessToken,
      refresh,
    },
  };
}
