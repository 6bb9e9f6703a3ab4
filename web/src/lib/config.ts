import { isDesktop } from "../platform/platform";
import type { ClientOptions } from "@korvel/api-client";

/** The product server's base address: a build setting, else the page's own origin. */
export function apiBaseUrl(): string {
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
