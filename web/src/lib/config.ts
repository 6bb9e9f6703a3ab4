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

// Addresses of the product's outside pages that the interface opens or quotes. Each is a build
// setting with the product's own address as its default.

function setting(value: string | undefined, fallback: string): string {
  return (value && value.trim() !== "" ? value : fallback).replace(/\/+$/, "");
}

/** The product's website (about window links, the download page). */
export const siteUrl = (): string => setting(import.meta.env.VITE_KORVEL_SITE_URL, "https://korvel.app");

/** The web build of the interface, where the desktop program's browser sign-in runs. */
export const webAppUrl = (): string => setting(import.meta.env.VITE_KORVEL_WEB_APP_URL, "https://app.korvel.app");

/** The product's remote MCP server, for AI tools that sign in to the account. */
export const remoteMcpUrl = (): string => setting(import.meta.env.VITE_KORVEL_MCP_URL, "https://mcp.korvel.app/mcp");

/** Where new versions of the desktop program are downloaded. */
export const downloadUrl = (): string => siteUrl() + "/download";
