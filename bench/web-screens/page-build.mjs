// How the workspace screens benchmark's page is built, for its own run and for the WebKitGTK run
// beside chromium (bench/web-editor).
import { join } from "node:path";
import { fromWeb, web } from "../web-run.mjs";

const { default: react } = await fromWeb("@vitejs/plugin-react");

export const page = {
  root: join(import.meta.dirname, "page"),
  logLevel: "warn",
  plugins: [react()],
  // A production build: React as it runs for people, not its development checks.
  mode: "production",
  define: { "import.meta.env.KORVEL_PLATFORM": JSON.stringify("web") },
  // The page lives here, its packages in the web folder.
  resolve: { alias: [{ find: /^(react|react-dom|@tanstack\/react-query)(\/.*)?$/, replacement: join(web, "node_modules", "$1$2") }] },
  build: { chunkSizeWarningLimit: 8192 },
};
