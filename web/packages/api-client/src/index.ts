// The typed HTTP client of the product's server: base address, bearer token from a hook, problem
// documents (RFC 9457) for every failure, and answer hooks.

export interface ProblemFieldError {
  field: string;
  detail: string;
}

export interface Problem {
  type: string;
  title: string;
  status: number;
  detail?: string;
  code?: string;
  errors?: ProblemFieldError[];
}

export function isProblem(value: unknown): value is Problem {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.type === "string" && typeof v.title === "string" && typeof v.status === "number";
}

export class ApiError extends Error {
  readonly problem: Problem;

  constructor(problem: Problem) {
    super(problem.detail || problem.title);
    this.name = "ApiError";
    this.problem = problem;
  }

  get status(): number {
    return this.problem.status;
  }

  /** The last "/"-separated segment of the problem's type. */
  get kind(): string {
    const parts = (this.problem.type ?? "").split("/");
    return parts[parts.length - 1] ?? "";
  }
}

export type HttpMethod = "GET" | "HEAD" | "POST" | "PUT" | "PATCH" | "DELETE";

export interface RequestOptions {
  params?: { path?: Record<string, string | number>; query?: Record<string, string | number | boolean | undefined | null> };
  body?: unknown;
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

export interface CallResult<T> {
  data?: T;
  error?: unknown;
  response: Response;
}

export type FetchLike = (request: Request) => Promise<Response>;

export interface ClientOptions {
  baseUrl: string;
  fetch?: FetchLike;
  headers?: Record<string, string>;
  credentials?: boolean;
  getAccessToken?: () => Promise<string | null | undefined>;
}

/** An answer hook; returning a Response replaces the one received. */
export type ResponseHook = (ctx: { request: Request; response: Response; fetch: FetchLike }) =>
  | Response
  | undefined
  | void
  | Promise<Response | undefined | void>;

export interface KorvelClient {
  readonly baseUrl: string;
  request<T = unknown>(method: HttpMethod, path: string, options?: RequestOptions): Promise<CallResult<T>>;
  GET<T = unknown>(path: string, options?: RequestOptions): Promise<CallResult<T>>;
  POST<T = unknown>(path: string, options?: RequestOptions): Promise<CallResult<T>>;
  PUT<T = unknown>(path: string, options?: RequestOptions): Promise<CallResult<T>>;
  PATCH<T = unknown>(path: string, options?: RequestOptions): Promise<CallResult<T>>;
  DELETE<T = unknown>(path: string, options?: RequestOptions): Promise<CallResult<T>>;
  use(hook: ResponseHook): void;
}

/** Fills {placeholders} of a path template with URI-encoded values; a missing one is an error. */
export function fillPath(template: string, values: Record<string, string | number> = {}): string {
  return template.replace(/\{([A-Za-z0-9_]+)\}/g, (_whole, name: string) => {
    if (!(name in values)) throw new Error(`missing path parameter ${name} for ${template}`);
    return encodeURIComponent(String(values[name]));
  });
}

export function trimBase(baseUrl: string): string {
  return baseUrl.replace(/\/+$/, "");
}

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function createKorvelClient(options: ClientOptions): KorvelClient {
  const baseUrl = trimBase(options.baseUrl);
  const transport: FetchLike = options.fetch ?? ((req) => globalThis.fetch(req));
  const hooks: ResponseHook[] = [];

  async function request<T>(method: HttpMethod, path: string, opts: RequestOptions = {}): Promise<CallResult<T>> {
    let url = baseUrl + fillPath(path, opts.params?.path);
    const query = new URLSearchParams();
    for (const [k, v] of Object.entries(opts.params?.query ?? {})) {
      if (v !== undefined && v !== null) query.append(k, String(v));
    }
    const qs = query.toString();
    if (qs) url += "?" + qs;
    const headers = new Headers(options.headers);
    for (const [k, v] of Object.entries(opts.headers ?? {})) headers.set(k, v);
    let body: BodyInit | undefined;
    if (opts.body !== undefined) {
      body = JSON.stringify(opts.body);
      if (!headers.has("Content-Type")) headers.set("Content-Type", "application/json");
    }
    if (options.getAccessToken && !headers.has("Authorization")) {
      const token = await options.getAccessToken();
      if (token) headers.set("Authorization", `Bearer ${token}`);
    }
    const req = new Request(url, {
      method,
      headers,
      body,
      credentials: options.credentials ? "include" : "same-origin",
      signal: opts.signal,
    });
    // Hooks may need to send the request again, so they get an untouched copy.
    const spare = req.clone();
    let response = await transport(req);
    for (const hook of hooks) {
      const replaced = await hook({ request: spare, response, fetch: transport });
      if (replaced instanceof Response) response = replaced;
    }
    if (response.ok) {
      const data = response.status === 204 || method === "HEAD" ? undefined : await readBody(response.clone());
      return { data: data as T, response };
    }
    return { error: (await readBody(response.clone())) ?? "", response };
  }

  return {
    baseUrl,
    request,
    GET: (p, o) => request("GET", p, o),
    POST: (p, o) => request("POST", p, o),
    PUT: (p, o) => request("PUT", p, o),
    PATCH: (p, o) => request("PATCH", p, o),
    DELETE: (p, o) => request("DELETE", p, o),
    use: (hook) => void hooks.push(hook),
  };
}

/** The data of a successful call; a failed one throws ApiError for a problem document, else a plain error. */
export function unwrap<T>(result: CallResult<T>): T {
  if (result.error !== undefined) {
    if (isProblem(result.error)) throw new ApiError(result.error);
    throw new Error(`Korvel API request failed with status ${result.response.status}`);
  }
  return result.data as T;
}
