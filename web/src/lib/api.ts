// The signed-in API client, the page's query cache, and the one rule that turns failures into texts.
import { QueryClient } from "@tanstack/react-query";
import { ApiError, BadAnswerError, createKorvelClient, trimBase, type KorvelClient, type ResponseHook } from "@korvel/api-client";
import { ShownError } from "@korvel/core";
import { apiBaseUrl, webClientOptions } from "./config";
import { accessToken, isUser, refresh, rememberUser, type User } from "./session";
import { isMessageKey, t } from "./messages";

export { safeRedirect } from "./redirect";

/** After a 401, renew the sign-in once and send a read again with the new token. */
export const renewOn401: ResponseHook = async ({ request, response, fetch }) => {
  if (response.status !== 401) return undefined;
  if (!(await refresh())) return undefined;
  if (request.method !== "GET" && request.method !== "HEAD") return undefined;
  const again = new Request(request);
  const token = await accessToken();
  if (token) again.headers.set("Authorization", `Bearer ${token}`);
  else again.headers.delete("Authorization");
  // Straight to the network, not through the hooks, so a second 401 is final.
  return fetch(again);
};

export function createApi(fetchImpl?: (r: Request) => Promise<Response>): KorvelClient {
  const client = createKorvelClient({ ...webClientOptions(), fetch: fetchImpl, getAccessToken: accessToken });
  client.use(renewOn401);
  return client;
}

export const api: KorvelClient = createApi();

/** How often a failed query is tried again: never for refusals, once after a 401, twice otherwise. */
export function shouldRetry(failureCount: number, error: unknown): boolean {
  if (error instanceof ApiError) {
    if (error.status === 401) return failureCount < 1;
    if (error.status >= 500) return failureCount < 2;
    return false;
  }
  return failureCount < 2;
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: shouldRetry, staleTime: 30_000 },
      mutations: { retry: false },
    },
  });
}

export const queryClient = createQueryClient();

/** No usable answer arrived: the connection failed (the platform's type error), or what came back could not be read. */
function isNetworkError(error: unknown): boolean {
  return error instanceof TypeError || error instanceof BadAnswerError;
}

/**
 * The user-facing text for any failure: the one rule. The desktop program's commands fail with their
 * own plain text, which is shown as it is; so is a failure already worded for people (ours, or the
 * browser's on a file or its storage). Anything else reads as unexpected.
 */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error !== "" ? error : t("error.unexpected");
  if (error instanceof ApiError) {
    const code = error.problem.code;
    if (code) {
      const key = `error.${code}`;
      if (isMessageKey(key)) return t(key);
    }
    if (error.status === 429) return t("error.rate_limited");
    return error.problem.detail || error.problem.title;
  }
  if (isNetworkError(error)) return t("error.network");
  if ((error instanceof ShownError || error instanceof DOMException) && error.message !== "") return error.message;
  return t("error.unexpected");
}

export function fieldErrors(error: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!(error instanceof ApiError)) return out;
  for (const entry of error.problem.errors ?? []) {
    if (entry && typeof entry.field === "string" && !(entry.field in out)) out[entry.field] = entry.detail;
  }
  return out;
}

/** The text a failure shows under one field: the server's word on that field, else the general text. */
export function fieldProblem(error: unknown, field: string): string {
  return fieldErrors(error)[field] ?? errorMessage(error);
}

export function errorCode(error: unknown): string | undefined {
  return error instanceof ApiError ? error.problem.code : undefined;
}

// ---- requests outside the typed client ----

async function bearer(): Promise<Record<string, string>> {
  const token = await accessToken();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

async function failureText(response: Response, fallback: string): Promise<string> {
  try {
    const body: unknown = await response.json();
    if (body && typeof body === "object" && typeof (body as { detail?: unknown }).detail === "string") {
      return (body as { detail: string }).detail;
    }
  } catch {
    // not JSON
  }
  return fallback;
}

/** The file name of a Content-Disposition header, with or without quotes. */
export function dispositionName(header: string | null): string | undefined {
  if (!header) return undefined;
  const match = /filename=(?:"([^"]*)"|([^";]*))/i.exec(header);
  const name = (match?.[1] ?? match?.[2])?.trim();
  return name ? name : undefined;
}

/**
 * Saves the answer to a GET as a file, named by its Content-Disposition, else `fallbackName`; with
 * `name`, under that name whatever the server suggests. The body goes straight into a blob, which the
 * browser may keep on disk, so a large file never becomes one big string in the page.
 */
export async function downloadFromApi(path: string, fallbackName: string, { name: fixed }: { name?: string } = {}): Promise<void> {
  // Cookies stay home: the bearer token is the only credential these requests carry.
  const response = await fetch(trimBase(apiBaseUrl()) + path, { headers: await bearer(), credentials: "omit" });
  if (!response.ok) throw new Error(await failureText(response, `The download failed (${response.status}).`));
  const name = fixed ?? dispositionName(response.headers.get("Content-Disposition")) ?? fallbackName;
  const href = URL.createObjectURL(await response.blob());
  const link = document.createElement("a");
  link.href = href;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(href), 60_000);
}

export function avatarSrc(path: string | null | undefined): string | undefined {
  return path ? trimBase(apiBaseUrl()) + path : undefined;
}

const COULD_NOT_READ = "The image could not be read.";

/** The centred square of an image, 256 × 256 over white, as JPEG at quality 0.9. */
export async function squareJpeg(file: Blob): Promise<Blob> {
  if (typeof createImageBitmap !== "function" || typeof document === "undefined") throw new Error(COULD_NOT_READ);
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(COULD_NOT_READ);
  }
  const canvas = document.createElement("canvas");
  canvas.width = 256;
  canvas.height = 256;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error(COULD_NOT_READ);
  const side = Math.min(bitmap.width, bitmap.height);
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, 256, 256);
  ctx.drawImage(bitmap, (bitmap.width - side) / 2, (bitmap.height - side) / 2, side, side, 0, 0, 256, 256);
  const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, "image/jpeg", 0.9));
  if (!blob) throw new Error(COULD_NOT_READ);
  return blob;
}

async function readUser(response: Response): Promise<User> {
  let value: unknown;
  try {
    value = await response.json();
  } catch {
    throw new BadAnswerError();
  }
  if (!isUser(value)) throw new BadAnswerError();
  return value;
}

export async function uploadAvatar(file: Blob): Promise<User> {
  const jpeg = await squareJpeg(file);
  const response = await fetch(trimBase(apiBaseUrl()) + "/v1/me/avatar", {
    method: "PUT",
    headers: { "Content-Type": "application/octet-stream", ...(await bearer()) },
    body: jpeg,
    credentials: "omit",
  });
  if (!response.ok) throw new Error(await failureText(response, `The upload failed (${response.status}).`));
  const user = await readUser(response);
  rememberUser(user);
  return user;
}
