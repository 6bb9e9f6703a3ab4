// How the web workspace benchmark's page is built, for its own run and for the WebKitGTK run beside
// chromium (bench/web-editor).
import { join } from "node:path";

export const page = {
  root: join(import.meta.dirname, "page"),
  logLevel: "warn",
  define: { "import.meta.env.KORVEL_PLATFORM": JSON.stringify("web") },
  build: { chunkSizeWarningLimit: 4096 },
};
