/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** The platform this bundle was built for, fixed at build time by the build mode. */
  readonly KORVEL_PLATFORM: "desktop" | "web";
  /** Base address of the product's server; the page's own origin when unset. */
  readonly VITE_KORVEL_API_BASE_URL?: string;
  /** The co-editing service's address; the server's base with /v1/collab when unset. */
  readonly VITE_KORVEL_COLLAB_URL?: string;
  /** Provider sign-in in the web build: each provider is offered only when its identifier is set. */
  readonly VITE_KORVEL_GOOGLE_CLIENT_ID?: string;
  readonly VITE_KORVEL_APPLE_CLIENT_ID?: string;
  /** The product's website; its default is in desktop/config.ts. */
  readonly VITE_KORVEL_SITE_URL?: string;
  /** The web build's address, where the desktop program's browser sign-in runs. */
  readonly VITE_KORVEL_WEB_APP_URL?: string;
  /** The product's remote MCP endpoint. */
  readonly VITE_KORVEL_MCP_URL?: string;
  /** The Korvel app's listing in Shopify's app store. */
  readonly VITE_KORVEL_SHOPIFY_APP_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
