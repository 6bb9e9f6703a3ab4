// The page's side of the desktop program's command layer: commands are POSTed to ipc://localhost/<name>
// and answered with JSON or raw bytes; a failure is a 400 whose body is the JSON string of the error text.
// Events reach the page as a DOM CustomEvent named "korvel-event" with detail {event, payload}.

const IPC_BASE = "ipc://localhost/";
export const EVENT_NAME = "korvel-event";

export type CommandArgs = Record<string, unknown>;

export interface KorvelEventDetail<T = unknown> {
  event: string;
  payload: T;
}

type FetchLike = (input: string, init: RequestInit) => Promise<Response>;

let transport: FetchLike | null = null;

/** Replaces the network transport (tests); null restores the page's own fetch. */
export function setTransport(fetchImpl: FetchLike | null): void {
  transport = fetchImpl;
}

function doFetch(url: string, init: RequestInit): Promise<Response> {
  const f = transport ?? ((input: string, i: RequestInit) => globalThis.fetch(input, i));
  return f(url, init);
}

async function readReply(command: string, response: Response): Promise<unknown> {
  const type = (response.headers.get("Content-Type") ?? "").toLowerCase();
  if (response.status === 200) {
    if (type.startsWith("application/octet-stream")) {
      return new Uint8Array(await response.arrayBuffer());
    }
    const text = await response.text();
    // A command that returns nothing answers an empty body or JSON null.
    return text === "" ? null : JSON.parse(text);
  }
  const body = await response.text();
  let message: string | undefined;
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed === "string") message = parsed;
  } catch {
    // not JSON: fall through to the status text below
  }
  throw message ?? (body.trim() !== "" && response.status === 400
    ? body
    : `command ${command} failed with status ${response.status}`);
}

async function call(command: string, init: RequestInit): Promise<unknown> {
  let response: Response;
  try {
    response = await doFetch(IPC_BASE + encodeURIComponent(command), { method: "POST", ...init });
  } catch (error) {
    // Commands reject with text, also when the request never reached the program.
    throw error instanceof Error ? error.message : String(error);
  }
  return readReply(command, response);
}

/**
 * Calls a native command with a JSON argument record. Resolves with the command's value (parsed JSON,
 * or the raw bytes for commands that answer bytes); rejects with the command's error text as a string.
 */
export function invoke<T = unknown>(command: string, args?: CommandArgs, headers?: Record<string, string>): Promise<T> {
  return call(command, {
    headers: { "Content-Type": "application/json", ...headers },
    body: JSON.stringify(args ?? {}),
  }) as Promise<T>;
}

/**
 * Calls a native command with raw bytes as the body. The extra headers (such as x-vault and x-name)
 * are percent-encoded as URI components, since header values cannot carry arbitrary text.
 */
export function invokeBytes<T = unknown>(
  command: string,
  body: Uint8Array | ArrayBuffer,
  headers: Record<string, string> = {},
): Promise<T> {
  const encoded: Record<string, string> = { "Content-Type": "application/octet-stream" };
  for (const [name, value] of Object.entries(headers)) encoded[name] = encodeURIComponent(value);
  return call(command, { headers: encoded, body: body as BodyInit }) as Promise<T>;
}

export type Unlisten = () => void;

/** Listens to one named event of the desktop program; the returned function stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  const onEvent = (e: Event) => {
    const detail = (e as CustomEvent<KorvelEventDetail<T>>).detail;
    if (detail && typeof detail === "object" && detail.event === event) handler(detail.payload);
  };
  window.addEventListener(EVENT_NAME, onEvent);
  return () => window.removeEventListener(EVENT_NAME, onEvent);
}

/** Dispatches an event the way the desktop program does (used by tests and in-page fakes). */
export function emit<T>(event: string, payload: T): void {
  window.dispatchEvent(new CustomEvent<KorvelEventDetail<T>>(EVENT_NAME, { detail: { event, payload } }));
}
