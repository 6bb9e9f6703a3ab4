// The sync endpoints of one server vault over HTTP: bearer authentication, large contents in
// resumable slices, and one error type for every refused request. No retries and no token renewal
// here: the engine ends the sync with the failure and the vault session decides what comes next.
import { ApiError } from "@korvel/api-client";
import { isRecord } from "@korvel/core";
import type { ChangesPage, CommitConflict, CommitOp, CommitOutcome, Transport, TreePage } from "./types";

/** Contents up to and including this size go in one request. */
export const DIRECT_UPLOAD_LIMIT = 8 * 1024 * 1024;
/** Slice size of resumable uploads. */
export const UPLOAD_SLICE = 16 * 1024 * 1024;
const PAGE_LIMIT = 1000;
/**
 * Longest wait for the next sign of life of a request: its answer's head, then each piece of its
 * body. A hung server must not hold the vault's queue forever; a transfer that keeps moving is
 * never cut, however long it takes.
 */
const IDLE_TIMEOUT_MS = 60_000;
/** An upload's answer may come this much later per MiB sent, as sending shows no progress here. */
const UPLOAD_MS_PER_MIB = 30_000;

/** The platform's fetch, or a stand-in with its signature. */
export type HttpClient = (url: string, init: RequestInit) => Promise<Response>;

export interface HttpTransportOptions {
  baseUrl: string;
  vaultId: string;
  /** Called before every request. */
  token: () => Promise<string>;
  fetch?: HttpClient;
  /** How long a request may show no sign of life, in milliseconds (tests shorten it). */
  timeoutMs?: number;
  /** The timers behind the time-outs (tests move time on by hand). */
  timers?: Timers;
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const systemTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** A request that showed no sign of life for the idle time: a network failure, retried as such. */
export class StalledRequestError extends Error {
  constructor(what: string) {
    super(what);
    this.name = "StalledRequestError";
  }
}

/** Answers whose status forbids a body. */
const NO_BODY = new Set([101, 204, 205, 304]);

interface Problem {
  type?: unknown;
  code?: unknown;
  detail?: unknown;
  title?: unknown;
  conflicts?: unknown;
}

// Status texts for when an answer carries none (HTTP/2 has no reason phrase).
const STATUS_TEXT: Record<number, string> = {
  400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found", 409: "Conflict", 410: "Gone",
  413: "Payload Too Large", 422: "Unprocessable Entity", 429: "Too Many Requests", 500: "Internal Server Error",
  502: "Bad Gateway", 503: "Service Unavailable", 504: "Gateway Timeout",
};

async function readProblem(response: Response): Promise<Problem> {
  try {
    const body: unknown = JSON.parse(await response.text());
    return isRecord(body) ? (body as Problem) : {};
  } catch {
    return {};
  }
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** The client's one error type for a refusal, from whatever the answer's body held of a problem. */
function refusal(response: Response, p: Problem, detail = text(p.detail)): ApiError {
  const code = text(p.code);
  return new ApiError({
    type: text(p.type) || "about:blank",
    title: text(p.title) || response.statusText || STATUS_TEXT[response.status] || "",
    status: response.status,
    ...(code ? { code } : {}),
    ...(detail ? { detail } : {}),
  });
}

async function toApiError(response: Response): Promise<ApiError> {
  return refusal(response, await readProblem(response));
}

/** Blobs are named by the lower-case hex SHA-256 of their bytes, nothing else. */
const BLOB_HASH = /^[0-9a-f]{64}$/;

/**
 * The address of a blob. A hash comes from the server's answers; anything but a well-formed one
 * could lead the request, and its token, to another endpoint, so it never becomes part of a URL.
 */
function blobPath(hash: string): string {
  if (!BLOB_HASH.test(hash)) throw new Error(`the server's answer is bad: not a well-formed blob hash: ${JSON.stringify(hash)}`);
  return `/blobs/${hash}`;
}

export class HttpTransport implements Transport {
  private readonly base: string;
  private readonly http: HttpClient;
  private readonly timeoutMs: number;
  private readonly timers: Timers;

  constructor(private readonly options: HttpTransportOptions) {
    this.base = options.baseUrl.replace(/\/+$/, "") + "/v1/vaults/" + encodeURIComponent(options.vaultId);
    this.http = options.fetch ?? ((url, init) => globalThis.fetch(url, init));
    this.timeoutMs = options.timeoutMs ?? IDLE_TIMEOUT_MS;
    this.timers = options.timers ?? systemTimers;
  }

  private async send(
    method: string,
    path: string,
    init: { json?: unknown; bytes?: Uint8Array; headers?: Record<string, string>; transferBytes?: number } = {},
  ): Promise<Response> {
    const headers = new Headers(init.headers);
    headers.set("Authorization", "Bearer " + (await this.options.token()));
    let body: BodyInit | undefined;
    if (init.json !== undefined) {
      headers.set("Content-Type", "application/json");
      body = JSON.stringify(init.json);
    } else if (init.bytes !== undefined) {
      headers.set("Content-Type", "application/octet-stream");
      body = init.bytes as Uint8Array<ArrayBuffer>;
    }
    const seconds = (ms: number) => Math.round(ms / 1000);
    const headWait = this.timeoutMs + Math.ceil(((body === undefined ? 0 : (init.transferBytes ?? 0)) / (1024 * 1024)) * UPLOAD_MS_PER_MIB);
    const abort = new AbortController();
    let stalled: StalledRequestError | undefined;
    let timer: unknown;
    // The stall's text is made only when a request stalls: every upload sets a watch.
    const watch = (ms: number, what: () => string, onStall: (error: StalledRequestError) => void = () => undefined) => {
      this.timers.clear(timer);
      timer = this.timers.set(() => {
        stalled = new StalledRequestError(what());
        abort.abort(stalled);
        onStall(stalled);
      }, ms);
    };
    watch(headWait, () => `${method} ${path} got no answer within ${seconds(headWait)} s`);
    let response: Response;
    try {
      response = await this.http(this.base + path, { method, headers, body, signal: abort.signal });
    } catch (error) {
      this.timers.clear(timer);
      throw stalled ?? error;
    }
    // The status first: a browser makes a body stream for every answer, a 204's too, on first
    // touch of `body`, and that costs the page once per uploaded file.
    if (NO_BODY.has(response.status) || response.body === null) {
      this.timers.clear(timer);
      return response;
    }
    // The body passes through a stream that restarts the watch at every piece and fails with the
    // stall, whatever error the aborted connection gives.
    const reader = response.body.getReader();
    const idle = () => `${method} ${path} got no data for ${seconds(this.timeoutMs)} s`;
    const watched = new ReadableStream<Uint8Array>({
      start: (controller) => watch(this.timeoutMs, idle, (error) => controller.error(error)),
      pull: async (controller) => {
        try {
          const { done, value } = await reader.read();
          if (stalled) return;
          if (done) {
            this.timers.clear(timer);
            controller.close();
            return;
          }
          watch(this.timeoutMs, idle, (error) => controller.error(error));
          controller.enqueue(value);
        } catch (error) {
          this.timers.clear(timer);
          controller.error(stalled ?? error);
        }
      },
      cancel: (reason) => {
        this.timers.clear(timer);
        return reader.cancel(reason);
      },
    });
    return new Response(watched, { status: response.status, statusText: response.statusText, headers: response.headers });
  }

  /** The JSON object of an answer with the expected status; anything else fails clearly. */
  private async json(response: Response, expected: number, what: string): Promise<Record<string, unknown>> {
    if (response.status !== expected) throw await toApiError(response);
    // Read before parsing: a body that stalls fails here with the stall, which names what waited.
    const text = await response.text();
    let body: unknown;
    try {
      body = JSON.parse(text);
    } catch {
      throw new Error(`the server's answer to ${what} is not JSON`);
    }
    if (!isRecord(body)) throw new Error(`the server's answer to ${what} is not a JSON object`);
    return body;
  }

  private async empty(response: Response, expected: number): Promise<void> {
    if (response.status !== expected) throw await toApiError(response);
    // A body, if any, is read to its end so that the connection serves the next request; an
    // answer whose status allows none (every 204 of an upload) has nothing to wait for.
    if (!NO_BODY.has(response.status) && response.body !== null) await response.arrayBuffer();
  }

  async changes(since: number): Promise<ChangesPage> {
    const what = "GET /changes";
    const body = await this.json(await this.send("GET", `/changes?since=${since}&limit=${PAGE_LIMIT}`), 200, what);
    if (!Array.isArray(body.changes) || typeof body.has_more !== "boolean") throw new Error(`the server's answer to ${what} is not a change page`);
    return body as unknown as ChangesPage;
  }

  async tree(at: number, cursor?: string): Promise<TreePage> {
    const query = new URLSearchParams({ limit: String(PAGE_LIMIT) });
    if (at > 0) query.set("at", String(at));
    if (cursor) query.set("cursor", cursor);
    const what = "GET /tree";
    const body = await this.json(await this.send("GET", "/tree?" + query.toString()), 200, what);
    if (!Array.isArray(body.files) || typeof body.head_seq !== "number") throw new Error(`the server's answer to ${what} is not a tree page`);
    return body as unknown as TreePage;
  }

  async missing(hashes: string[]): Promise<string[]> {
    const what = "POST /blobs/check";
    const body = await this.json(await this.send("POST", "/blobs/check", { json: { hashes } }), 200, what);
    if (!Array.isArray(body.missing)) throw new Error(`the server's answer to ${what} has no missing list`);
    return body.missing.filter((h): h is string => typeof h === "string");
  }

  async upload(hash: string, bytes: Uint8Array): Promise<void> {
    const path = blobPath(hash);
    if (bytes.byteLength <= DIRECT_UPLOAD_LIMIT) {
      return this.empty(await this.send("PUT", path, { bytes, transferBytes: bytes.byteLength }), 204);
    }
    const status = await this.json(await this.send("POST", "/uploads", { json: { hash, size: bytes.byteLength } }), 201, "POST /uploads");
    const id = text(status.upload_id);
    if (!id) throw new Error("the server's answer to POST /uploads has no upload_id");
    let received = this.received(status, bytes.byteLength, -1);
    while (received < bytes.byteLength) {
      const slice = bytes.subarray(received, Math.min(received + UPLOAD_SLICE, bytes.byteLength));
      const response = await this.send("PATCH", `/uploads/${encodeURIComponent(id)}`, {
        bytes: slice,
        headers: { "Upload-Offset": String(received) },
        transferBytes: slice.byteLength,
      });
      received = this.received(await this.json(response, 200, "PATCH /uploads"), bytes.byteLength, received);
    }
    await this.empty(await this.send("POST", `/uploads/${encodeURIComponent(id)}/finish`), 204);
  }

  // An upload that does not move forward would be sent the same slice forever.
  private received(status: Record<string, unknown>, size: number, before: number): number {
    const received = status.received;
    if (typeof received !== "number" || !Number.isInteger(received) || received < 0 || received > size) {
      throw new Error(`the server reported ${String(received)} bytes received of an upload of ${size}`);
    }
    if (received <= before) throw new Error(`the server's upload did not move past ${before} of ${size} bytes`);
    return received;
  }

  async download(hash: string): Promise<Uint8Array> {
    const response = await this.send("GET", blobPath(hash));
    if (response.status !== 200) throw await toApiError(response);
    return new Uint8Array(await response.arrayBuffer());
  }

  async commit(ops: CommitOp[], deviceId: string | undefined, idempotencyKey: string): Promise<CommitOutcome> {
    const json: Record<string, unknown> = { ops };
    if (deviceId) json.device_id = deviceId;
    const response = await this.send("POST", "/commit", { json, headers: { "Idempotency-Key": idempotencyKey } });
    if (response.status === 409) {
      const problem = await readProblem(response);
      if (problem.code === "commit_conflict") {
        return { conflicts: Array.isArray(problem.conflicts) ? (problem.conflicts as CommitConflict[]) : [] };
      }
      // A refusal that is no conflict of versions is worded as one all the same.
      throw refusal(response, problem, "conflict");
    }
    const body = await this.json(response, 200, "POST /commit");
    if (!Array.isArray(body.results)) throw new Error("the server's answer to POST /commit has no results");
    return body as unknown as CommitOutcome;
  }
}
