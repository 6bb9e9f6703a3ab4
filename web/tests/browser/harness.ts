// Helpers for browser tests: a loopback file server for a built bundle, Debian's chromium driven by
// playwright-core, and an in-page fake of the desktop program's native commands.
import { createServer, request as httpRequest, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { connect as netConnect } from "node:net";
import { readFile, stat } from "node:fs/promises";
import { existsSync } from "node:fs";
import { extname, join, normalize, resolve, sep } from "node:path";
import type { AddressInfo } from "node:net";
import { chromium, type Browser, type Page } from "playwright-core";
import { TestServer } from "../../../testserver/server.js";

export const WEB_ROOT = resolve(__dirname, "../..");

/**
 * The built bundles under test. KORVEL_DIST_SUFFIX lets two test runs on one machine build and test
 * side by side without overwriting each other's files (the vite config reads the same variable).
 */
const SUFFIX = process.env.KORVEL_DIST_SUFFIX ?? "";
export const WEB_DIST = join(WEB_ROOT, "dist" + SUFFIX);
export const DESKTOP_DIST = join(WEB_ROOT, "dist-desktop" + SUFFIX);
export const CHROMIUM = process.env.KORVEL_CHROMIUM ?? "/usr/bin/chromium";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".map": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".ico": "image/x-icon",
};

// The desktop program's production policy, less the outside origins: no inline script may run.
export const DESKTOP_CSP =
  "base-uri 'none'; connect-src 'self' ipc: http://ipc.localhost; default-src 'self'; font-src 'self' data:; " +
  "form-action 'none'; img-src 'self' blob: data: https:; object-src 'none'; script-src 'self'; " +
  "style-src 'self' 'unsafe-inline'; worker-src 'self' blob:";

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/**
 * Serves a build folder on 127.0.0.1 with a free port. Unknown paths without a file extension get
 * index.html, as the web build's host does for address-path routing.
 */
export type ApiHandler = (req: IncomingMessage, res: ServerResponse, body: string) => Promise<boolean> | boolean;

export interface ServeOptions {
  csp?: string;
  /** An in-test stand-in for a few endpoints under /v1/. */
  api?: ApiHandler;
  /** The test server's address: every /v1/ request and websocket is passed to it unchanged. */
  proxy?: string;
}

export async function serveDir(dir: string, options: ServeOptions = {}): Promise<StaticServer> {
  const root = resolve(dir);
  if (!existsSync(join(root, "index.html"))) throw new Error(`no build in ${root}: run the build first`);
  const server: Server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://localhost");
    if (options.proxy && url.pathname.startsWith("/v1/")) {
      const target = new URL(options.proxy);
      const out = httpRequest(
        { host: target.hostname, port: target.port, method: req.method, path: req.url, headers: req.headers },
        (answer) => {
          res.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(res);
        },
      );
      out.on("error", () => res.destroy());
      req.pipe(out);
      return;
    }
    if (options.api && url.pathname.startsWith("/v1/")) {
      const chunks: Buffer[] = [];
      for await (const chunk of req) chunks.push(chunk as Buffer);
      if (await options.api(req, res, Buffer.concat(chunks).toString("utf8"))) return;
      res.writeHead(404, { "Content-Type": "application/problem+json" });
      res.end(JSON.stringify({ type: "about:blank", title: "Not Found", status: 404 }));
      return;
    }
    let path = normalize(join(root, decodeURIComponent(url.pathname)));
    if (path !== root && !path.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if ((await stat(path)).isDirectory()) path = join(path, "index.html");
    } catch {
      if (extname(path) !== "") {
        res.writeHead(404).end();
        return;
      }
      path = join(root, "index.html");
    }
    try {
      const body = await readFile(path);
      const headers: Record<string, string> = { "Content-Type": TYPES[extname(path)] ?? "application/octet-stream" };
      if (options.csp && extname(path) === ".html") headers["Content-Security-Policy"] = options.csp;
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  // Upgraded sockets leave the server's own bookkeeping, so closing must end them itself.
  const upgraded = new Set<{ destroy(): void }>();
  if (options.proxy) {
    // Websockets (realtime and co-editing) go to the test server as raw bytes after the handshake.
    server.on("upgrade", (req, socket, head) => {
      upgraded.add(socket);
      const target = new URL(options.proxy!);
      const upstream = netConnect(Number(target.port), target.hostname, () => {
        const lines = [`${req.method} ${req.url} HTTP/1.1`];
        for (let i = 0; i < req.rawHeaders.length; i += 2) lines.push(`${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}`);
        upstream.write(lines.join("\r\n") + "\r\n\r\n");
        if (head.length) upstream.write(head);
        socket.pipe(upstream).pipe(socket);
      });
      upgraded.add(upstream);
      const end = () => {
        upstream.destroy();
        socket.destroy();
        upgraded.delete(upstream);
        upgraded.delete(socket);
      };
      upstream.on("error", end);
      socket.on("error", end);
      upstream.on("close", end);
      socket.on("close", end);
    });
  }
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((ok) => {
        for (const socket of upgraded) socket.destroy();
        upgraded.clear();
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

export interface RunningTestServer {
  /** The in-process server: tests set its state and read its request log directly. */
  server: TestServer;
  url: string;
  close(): Promise<void>;
}

/** Starts the product server's test double (and its co-editing service) on a free loopback port. */
export async function startTestServer(state: Record<string, unknown> = {}): Promise<RunningTestServer> {
  const server = new TestServer(state);
  const port = await server.listen(0);
  return { server, url: `http://127.0.0.1:${port}`, close: () => server.close() };
}

export interface Stack {
  api: RunningTestServer;
  web: StaticServer;
  close(): Promise<void>;
}

/**
 * A built bundle served on one origin with /v1/ passed to a fresh test server, as the product's
 * web address serves both: cookies, websockets and the page's policy behave as in production.
 */
export async function startStack(which: "web" | "desktop", state: Record<string, unknown> = {}): Promise<Stack> {
  const api = await startTestServer(state);
  const web = await serveDir(which === "web" ? WEB_DIST : DESKTOP_DIST, {
    proxy: api.url,
    csp: which === "desktop" ? DESKTOP_CSP : undefined,
  });
  return { api, web, close: async () => { await web.close(); await api.close(); } };
}

/** The switches every chromium of the tests and benchmarks runs with (besides headless). */
export const CHROMIUM_ARGS: readonly string[] = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
];

/**
 * Starts Debian's chromium headless. playwright-core gives every launch a fresh, temporary profile
 * folder (its own --user-data-dir) and removes it on close; no browser is ever downloaded.
 */
export async function launchBrowser(extraArgs: string[] = []): Promise<Browser> {
  if (!existsSync(CHROMIUM)) throw new Error(`chromium not found at ${CHROMIUM} (apt-get install chromium)`);
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
}

/** Collects the page's script errors and console errors so a test can assert there were none. */
export function watchErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(`pageerror: ${e.message}`));
  page.on("console", (m) => {
    // A refused refresh is how a signed-out start looks; the browser logs it as a failed resource.
    if (m.type() === "error" && !/Failed to load resource: .* 401/.test(m.text())) errors.push(`console: ${m.text()}`);
  });
  return errors;
}

/** A command sent with raw bytes (vault_fs_write): the body and its headers (x-vault, x-name, decoded). */
export interface NativeBytes {
  bytes: Uint8Array;
  headers: Record<string, string>;
}

/** Answers a command; a Uint8Array answer goes back as raw bytes, as the program answers vault_fs_read. */
export type NativeHandler = (command: string, args: unknown, raw?: NativeBytes) => unknown;

export interface NativeCall {
  command: string;
  args: unknown;
}

/**
 * Fakes the desktop program's command layer inside the page: fetches to ipc://localhost/<command>
 * are answered by the handler, which runs in the test. A handler that throws a string answers the
 * command's failure (HTTP 400 with the JSON string), as the real program does.
 */
export async function installNativeFake(page: Page, handler: NativeHandler): Promise<NativeCall[]> {
  const calls: NativeCall[] = [];
  await page.exposeBinding("__korvelNative", async (_source, command: string, body: string, raw?: { base64: string; headers: Record<string, string> }) => {
    let args: unknown = body;
    try {
      args = JSON.parse(body);
    } catch {
      // raw bytes arrive as text here
    }
    const bytes = raw && { bytes: new Uint8Array(Buffer.from(raw.base64, "base64")), headers: raw.headers };
    calls.push({ command, args: bytes ? bytes.headers : args });
    try {
      const value = await handler(command, args, bytes);
      if (value instanceof Uint8Array) return { ok: true, value: "", base64: Buffer.from(value).toString("base64") };
      return { ok: true, value: JSON.stringify(value ?? null) };
    } catch (error) {
      return { ok: false, value: JSON.stringify(typeof error === "string" ? error : String(error)) };
    }
  });
  await page.addInitScript(() => {
    const realFetch = window.fetch.bind(window);
    const native = (window as unknown as {
      __korvelNative: (c: string, b: string, raw?: { base64: string; headers: Record<string, string> }) => Promise<{ ok: boolean; value: string; base64?: string }>;
    }).__korvelNative;
    const toBase64 = (bytes: Uint8Array) => {
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
      if (!url.startsWith("ipc://localhost/")) return realFetch(input, init);
      const command = decodeURIComponent(url.slice("ipc://localhost/".length));
      const body = typeof init?.body === "string" ? init.body : "";
      let raw: { base64: string; headers: Record<string, string> } | undefined;
      if (init?.body instanceof Uint8Array || init?.body instanceof ArrayBuffer) {
        const headers: Record<string, string> = {};
        new Headers(init.headers).forEach((value, name) => {
          if (name.startsWith("x-")) headers[name] = decodeURIComponent(value);
        });
        raw = { base64: toBase64(init.body instanceof Uint8Array ? init.body : new Uint8Array(init.body)), headers };
      }
      const reply = await native(command, body, raw);
      if (reply.ok && reply.base64 !== undefined) {
        const bytes = Uint8Array.from(atob(reply.base64), (ch) => ch.charCodeAt(0));
        return new Response(bytes, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
      }
      return new Response(reply.value, {
        status: reply.ok ? 200 : 400,
        headers: { "Content-Type": "application/json" },
      });
    };
  });
  return calls;
}

export const SCREENSHOT_DIR = join(WEB_ROOT, "test-results");
