// What to tell a person whose vault could not open: the first sync of a vault without a copy here
// failed, or the vault's folder could not be read.
import { ApiError } from "@korvel/api-client";
import { SyncRefusedError, retryable } from "@korvel/sync";
import { errorMessage } from "../../lib/api";

export type OpeningFailure = { kind: "signedOut" } | { kind: "offline" } | { kind: "refused"; text: string };

/**
 * The failure the vault session kept, in the terms the opening screen shows; `describe` words a
 * refusal of the desktop program.
 */
export function openingFailure(failure: unknown, describe: (text: string) => string = (text) => text): OpeningFailure {
  if (failure instanceof ApiError) {
    if (failure.status === 401) return { kind: "signedOut" };
    // The server's own words on why, unless the catalog has a text for its code.
    return { kind: "refused", text: errorMessage(failure) };
  }
  // The desktop program refuses with its own text ("not a folder" for a folder that is gone), the
  // sync engine with its reason (a folder replaced under the vault's name).
  if (typeof failure === "string") return { kind: "refused", text: describe(failure) };
  if (failure instanceof SyncRefusedError) return { kind: "refused", text: failure.message };
  // No answer, a time-out, or an answer that was not the server's: the network is in the way.
  return { kind: "offline" };
}

/**
 * Why the last sync was refused, where trying again does not mend it (the session still tries); null
 * for a failure that may pass by itself (no network, a server error, rate limiting), which the status
 * shows as offline.
 */
export function syncRefusal(failure: unknown): string | null {
  const f = openingFailure(failure);
  if (f.kind !== "refused" || (failure instanceof ApiError && retryable(failure))) return null;
  return f.text;
}
