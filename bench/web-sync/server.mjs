// The test server with the benchmark page's files beside its API, on one origin, as the product's
// web interface reaches its server: the browser's requests go straight to the server, with no
// proxy between them that Node's requests do not pass through. Prints "listening on URL" once
// ready; ends when standard input closes.
//   node server.mjs PAGE_DIR
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import { TestServer } from "../../testserver/server.js";

const root = normalize(process.argv[2]);
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };

const server = new TestServer({});
// The test server answers every path itself; the page's files are served first, and everything
// the API and the test controls own goes on to it unchanged.
const api = server.server.listeners("request")[0];
server.server.removeAllListeners("request");
server.server.on("request", async (req, res) => {
  const path = new URL(req.url, "http://localhost").pathname;
  if (path.startsWith("/v1/") || path.startsWith("/_test/")) return api(req, res);
  const file = normalize(join(root, path === "/" ? "index.html" : decodeURIComponent(path)));
  if (!file.startsWith(root + sep)) return res.writeHead(403).end();
  try {
    const body = await readFile(file);
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
const port = await server.listen(0);
process.stdout.write(`listening on http://127.0.0.1:${port}\n`);
process.stdin.on("end", () => server.close().then(() => process.exit(0)));
process.stdin.resume();
