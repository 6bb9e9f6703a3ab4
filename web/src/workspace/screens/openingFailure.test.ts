import { describe, expect, it } from "vitest";
import { ApiError } from "@korvel/api-client";
import { SyncRefusedError } from "@korvel/sync";
import { openingFailure, syncRefusal } from "./openingFailure";

const refused = (status: number, code: string, detail: string) => new ApiError({ type: "about:blank", title: "Refused", status, code, detail });

describe("openingFailure", () => {
  it.each([
    ["a 401", refused(401, "unauthorized", "Sign in first."), { kind: "signedOut" }],
    ["no access", refused(404, "not_found", "No such vault."), { kind: "refused", text: "No such vault." }],
    ["a code the catalog words", refused(429, "rate_limited", "slow down"), { kind: "refused", text: "Too many attempts. Wait a minute and try again." }],
    ["the desktop program's refusal", "not a folder", { kind: "refused", text: "not a folder" }],
    ["the sync engine's refusal", new SyncRefusedError("the folder is not the one"), { kind: "refused", text: "the folder is not the one" }],
    ["no network", new TypeError("Failed to fetch"), { kind: "offline" }],
    ["the browser offline", new Error("offline"), { kind: "offline" }],
  ])("%s", (_name, failure, want) => expect(openingFailure(failure)).toEqual(want));

  it("words the desktop program's refusal as the vault asks, and leaves the server's alone", () => {
    const inWords = (text: string) => `folder: ${text}`;
    expect(openingFailure("Permission denied (os error 13)", inWords)).toEqual({ kind: "refused", text: "folder: Permission denied (os error 13)" });
    expect(openingFailure(refused(404, "not_found", "No such vault."), inWords)).toEqual({ kind: "refused", text: "No such vault." });
  });
});

describe("syncRefusal", () => {
  it.each([
    ["the sync engine's refusal", new SyncRefusedError("the folder is not the one"), "the folder is not the one"],
    ["the desktop program's refusal", "not a folder", "not a folder"],
    ["no access", refused(403, "forbidden", "No access to this vault."), "No access to this vault."],
    ["a server error", refused(503, "unavailable", "down"), null],
    ["rate limiting", refused(429, "rate_limited", "slow down"), null],
    ["no network", new TypeError("Failed to fetch"), null],
    ["nothing failed", null, null],
  ])("%s", (_name, failure, want) => expect(syncRefusal(failure)).toBe(want));
});
