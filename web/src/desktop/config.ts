// Addresses of the product's outside pages that the desktop layer opens or quotes. Each is a build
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
