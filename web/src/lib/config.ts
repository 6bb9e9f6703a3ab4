import { isDesktop } from "../platform/platform";
import type { ClientOptions } from "@korvel/api-client";

/** The tag through which the desktop program names the server it was pointed at. */
export const SERVER_META_NAME = "korvel-api-base";

/**
 * The product server's base address. The desktop program writes it into the page it serves (its
 * build setting, or the server it was started against), since the page's own origin is the
 * program's file scheme; otherwise a build setting, else the page's own origin.
 */
export function apiBaseUrl(doc: Document | undefined = globalThis.document): string {
  const served = doc?.querySelector<HTMLMetaElement>(`meta[name="${SERVER_META_NAME}"]`)?.content;
  if (served) return served;
  const configured = import.meta.env.VITE_KORVEL_API_BASE_URL;
  if (configured) return configured;
  return globalThis.location?.origin ?? "";
}

/** What both API clients share: base address, the web build's client header, and cookies. */
export function webClientOptions(): ClientOptions {
  return {
    baseUrl: apiBaseUrl(),
    headers: isDesktop ? {} : { "X-Korvel-Client": "web" },
    credentials: true,
  };
}

/**
 * The co-editing service's address: a build setting when it names one, else the server's base with
 * its scheme turned into the websocket one (https into wss) and "/v1/collab".
 */
export function collabUrl(doc: Document | undefined = globalThis.document): string {
  const configured = import.meta.env.VITE_KORVEL_COLLAB_URL;
  if (configured) return configured;
  return apiBaseUrl(doc).replace(/\/+$/, "").replace(/^http/, "ws") + "/v1/collab";
}
