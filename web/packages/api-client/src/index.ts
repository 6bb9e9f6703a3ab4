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

/**
 * A success answer that is not JSON of the shape the caller reads: a proxy's page, a truncated body, a
 * server that answers with something else. Shown like a failed connection, since the server's answer
 * never arrived in a usable form, and never taken as success.
 */
export class BadAnswerError extends Error {
  constructor(message = "The server's answer could not be read.") {
    super(message);
    this.name = "BadAnswerError";
  }
}

const NOT_JSON = Symbol("not JSON");

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return NOT_JSON;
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
      if (data === NOT_JSON) throw new BadAnswerError();
      return { data: data as T, response };
    }
    const error = await readBody(response.clone());
    return { error: error === NOT_JSON ? await response.clone().text() : (error ?? ""), response };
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

/**
 * The data of a successful call; a failed one throws ApiError for a problem document, else a plain
 * error. With a guard, data that does not have the shape the caller reads is a BadAnswerError.
 */
export function unwrap<T>(result: CallResult<T>): T;
export function unwrap<S>(result: CallResult<unknown>, guard: (value: unknown) => value is S): S;
export function unwrap<T>(result: CallResult<T>, guard?: (value: unknown) => boolean): T {
  if (result.error !== undefined) {
    if (isProblem(result.error)) throw new ApiError(result.error);
    throw new Error(`Korvel API request failed with status ${result.response.status}`);
  }
  if (guard && !guard(result.data)) throw new BadAnswerError();
  return result.data as T;
}

/** The error code that asks for a fresh confirmation of the password before a sensitive change. */
export const STEP_UP_REQUIRED = "step_up_required";

export function isStepUpRequired(error: unknown): boolean {
  return error instanceof ApiError && error.problem.code === STEP_UP_REQUIRED;
}

// ---- paged lists ----

/** One page of a list: the items, and the cursor of the next page (absent or empty on the last). */
export interface Page<T> {
  items: T[];
  next_cursor?: string | null;
}

export function isPage(value: unknown): value is Page<unknown> {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return Array.isArray(v.items) && (v.next_cursor === undefined || v.next_cursor === null || typeof v.next_cursor === "string");
}

/** The query parameters of one page request; unset values are left out. */
export function pageQuery(cursor?: string, limit?: number): { cursor?: string; limit?: number } {
  const query: { cursor?: string; limit?: number } = {};
  if (cursor) query.cursor = cursor;
  if (limit !== undefined) query.limit = limit;
  return query;
}

/**
 * Pages in a row that bring no entry not seen before, after which a listing counts as stuck: a
 * server handing out a fresh cursor with every page that only repeats itself would be paged forever.
 * The companion stops at the same count.
 */
export const MAX_PAGES_WITHOUT_NEW = 20;

/** A listing or feed of the server that stopped moving forward. */
export class ListingStuckError extends BadAnswerError {
  constructor(message: string) {
    super(message);
    this.name = "ListingStuckError";
  }
}

/** One page of a listing as the progress rule sees it. */
export interface PageStep {
  /** Keys of the page's entries: an entry whose key came before brings nothing new. */
  keys: Iterable<string | number>;
  /** The cursor the next page is asked with. */
  next: string | number;
  /** For a feed: the head sequence it announced, which a cursor may not pass while it says there is more. */
  head?: number;
}

/**
 * The one rule every loop over the server's pages keeps: it stops with an error when a cursor comes
 * again, when MAX_PAGES_WITHOUT_NEW pages in a row bring no entry not seen before, or when a feed
 * goes on past the head it announced.
 */
export class ListingProgress {
  private readonly seen = new Set<string | number>();
  private readonly cursors = new Set<string | number>();
  private stale = 0;

  /**
   * `what` names the listing in its errors ("the server's tree listing"); `first` is the cursor the
   * first page was asked with, if any.
   */
  constructor(
    private readonly what: string,
    first?: string | number,
  ) {
    if (first !== undefined) this.cursors.add(first);
  }

  /** Call after each page that asks for another. */
  step(page: PageStep): void {
    let fresh = false;
    for (const key of page.keys) {
      if (this.seen.has(key)) continue;
      this.seen.add(key);
      fresh = true;
    }
    this.stale = fresh ? 0 : this.stale + 1;
    // The reasons are worded as the companion words them.
    const stuck = (why: string) => new ListingStuckError(`${this.what} did not move past cursor ${page.next}: ${why}`);
    if (this.cursors.has(page.next)) throw stuck("it gave that cursor again");
    if (this.stale >= MAX_PAGES_WITHOUT_NEW) throw stuck(`${MAX_PAGES_WITHOUT_NEW} pages in a row brought nothing new`);
    if (page.head !== undefined && typeof page.next === "number" && page.next > page.head) {
      throw stuck(`it says there is more past the head it announced (${page.head})`);
    }
    this.cursors.add(page.next);
  }
}

/**
 * Every item of a paged list, page after page, under the listing progress rule; `key` tells items
 * apart (by default their JSON text).
 */
export async function collectPages<T>(
  fetchPage: (cursor: string | undefined) => Promise<Page<T>>,
  key: (item: T) => string = (item) => JSON.stringify(item),
): Promise<T[]> {
  const items: T[] = [];
  const progress = new ListingProgress("the server's list");
  let cursor: string | undefined;
  for (;;) {
    const page = await fetchPage(cursor);
    if (!isPage(page)) throw new BadAnswerError();
    const got = page.items as T[];
    items.push(...got);
    const next = page.next_cursor;
    if (!next) return items;
    progress.step({ keys: got.map(key), next });
    cursor = next;
  }
}
