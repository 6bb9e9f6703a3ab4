import { describe, expect, it } from "vitest";
import { ApiError } from "@korvel/sync";
import { openingFailure } from "./openingFailure";

describe("openingFailure", () => {
  it.each([
    ["a 401", new ApiError(401, "unauthorized", "Sign in first."), { kind: "signedOut" }],
    ["no access", new ApiError(404, "not_found", "No such vault."), { kind: "refused", text: "No such vault." }],
    ["a code the catalog words", new ApiError(429, "rate_limited", "slow down"), { kind: "refused", text: "Too many attempts. Wait a minute and try again." }],
    ["the desktop program's refusal", "not a folder", { kind: "refused", text: "not a folder" }],
    ["no network", new TypeError("Failed to fetch"), { kind: "offline" }],
    ["the browser offline", new Error("offline"), { kind: "offline" }],
  ])("%s", (_name, failure, want) => expect(openingFailure(failure)).toEqual(want));
});
