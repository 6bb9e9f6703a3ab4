// The text a person sees for a failure. Native commands fail with their own plain text, which is
// shown as it is; every other failure goes through the interface's one rule.
import { errorMessage } from "../lib/api";

export function userText(error: unknown): string {
  return typeof error === "string" && error !== "" ? error : errorMessage(error);
}
