// A scriptable fake of the product's server for unit tests: routes by method and path, logs requests.
export type Handler = (request: Request, body: unknown) => Response | Promise<Response>;

export interface FakeServer {
  fetch: (request: Request) => Promise<Response>;
  log: { method: string; path: string; auth: string | null; body: unknown }[];
  on(method: string, path: string, handler: Handler): void;
}

export function json(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
}

export function problem(status: number, code?: string, detail?: string): Response {
  return json({ type: `https://korvel.test/errors/e${status}`, title: `Error ${status}`, status, code, detail }, status);
}

export function fakeServer(): FakeServer {
  const routes = new Map<string, Handler>();
  const log: FakeServer["log"] = [];
  return {
    log,
    on: (method, path, handler) => void routes.set(`${method} ${path}`, handler),
    async fetch(request) {
      const url = new URL(request.url);
      const text = await request.clone().text();
      let body: unknown = undefined;
      try {
        body = text ? JSON.parse(text) : undefined;
      } catch {
        body = text;
      }
      log.push({ method: request.method, path: url.pathname, auth: request.headers.get("Authorization"), body });
      const handler = routes.get(`${request.method} ${url.pathname}`);
      return handler ? handler(request, body) : problem(404);
    },
  };
}
