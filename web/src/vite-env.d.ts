/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** The platform this bundle was built for, fixed at build time by the build mode. */
  readonly KORVEL_PLATFORM: "desktop" | "web";
  /** Base address of the product's server; the page's own origin when unset. */
  readonly VITE_KORVEL_API_BASE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
