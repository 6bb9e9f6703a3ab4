// What to tell a person whose vault could not open: the first sync of a vault without a copy here
// failed, or the vault's folder could not be read.
import { ApiError } from "@korvel/api-client";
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
  // The desktop program refuses with its own text ("not a folder" for a folder that is gone).
  if (typeof failure === "string") return { kind: "refused", text: describe(failure) };
  // No answer, a time-out, or an answer that was not the server's: the network is in the way.
  return { kind: "offline" };
}
