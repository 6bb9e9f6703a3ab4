// A small stand-in for the product server's sign-in and preference endpoints, with rotating one-time
// refresh tokens (a reused token ends the sign-in) and a count of overlapping refreshes.
import type { ServerResponse, IncomingMessage } from "node:http";
import type { ApiHandler } from "./harness";

export interface FakeApi {
  handler: ApiHandler;
  log: string[];
  /** Refresh tokens that are currently valid. */
  valid: Set<string>;
  maxConcurrentRefreshes: number;
  /** Issues a fresh refresh token (for a test to plant as cookie or secret). */
  issue(): string;
}

const user = { id: "u1", email: "ada@example.com", name: "Ada Lovelace" };

function send(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}) {
  res.writeHead(status, { "Content-Type": status >= 400 ? "application/problem+json" : "application/json", ...headers });
  res.end(JSON.stringify(body));
}

function cookie(req: IncomingMessage, name: string): string | undefined {
  for (const part of (req.headers.cookie ?? "").split(";")) {
    const [k, ...v] = part.trim().split("=");
    if (k === name) return v.join("=");
  }
  return undefined;
}

export function fakeApi(options: { refreshDelayMs?: number } = {}): FakeApi {
  let n = 0;
  let inFlight = 0;
  const api: FakeApi = {
    log: [],
    valid: new Set(),
    maxConcurrentRefreshes: 0,
    issue() {
      const token = `rt-${++n}`;
      api.valid.add(token);
      return token;
    },
    handler: async (req, res, body) => {
      const path = new URL(req.url ?? "/", "http://x").pathname;
      api.log.push(`${req.method} ${path}`);
      if (req.method === "POST" && path === "/v1/auth/refresh") {
        inFlight++;
        api.maxConcurrentRefreshes = Math.max(api.maxConcurrentRefreshes, inFlight);
        try {
          if (options.refreshDelayMs) await new Promise((r) => setTimeout(r, options.refreshDelayMs));
          const fromBody = (JSON.parse(body || "{}") as { refresh_token?: string }).refresh_token ?? "";
          const presented = fromBody || cookie(req, "korvel_rt") || "";
          if (!api.valid.delete(presented)) {
            send(res, 401, { type: "about:blank/unauthorized", title: "Unauthorized", status: 401, code: "refresh_token_reused" });
            return true;
          }
          const next = api.issue();
          const web = req.headers["x-korvel-client"] === "web";
          send(
            res,
            200,
            { access_token: `at-${next}`, refresh_token: web ? "" : next, expires_in: 900, device_id: "dev-1", user },
            web ? { "Set-Cookie": `korvel_rt=${next}; Path=/; HttpOnly; SameSite=Strict` } : {},
          );
        } finally {
          inFlight--;
        }
        return true;
      }
      if (req.method === "GET" && path === "/v1/me/preferences") {
        send(res, 200, { theme: "system", editor_font: "sans", font_size: 15, readable_width: true, live_preview: true, line_numbers: true });
        return true;
      }
      if (req.method === "PUT" && path === "/v1/me/preferences") {
        send(res, 200, JSON.parse(body || "{}"));
        return true;
      }
      if (req.method === "POST" && path === "/v1/auth/logout") {
        send(res, 204, null);
        return true;
      }
      return false;
    },
  };
  return api;
}
