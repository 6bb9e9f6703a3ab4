import { describe, expect, it } from "vitest";
import { ApiError } from "@korvel/api-client";
import { openingFailure } from "./openingFailure";

const refused = (status: number, code: string, detail: string) => new ApiError({ type: "about:blank", title: "Refused", status, code, detail });

describe("openingFailure", () => {
  it.each([
    ["a 401", refused(401, "unauthorized", "Sign in first."), { kind: "signedOut" }],
    ["no access", refused(404, "not_found", "No such vault."), { kind: "refused", text: "No such vault." }],
    ["a code the catalog words", refused(429, "rate_limited", "slow down"), { kind: "refused", text: "Too many attempts. Wait a minute and try again." }],
    ["the desktop program's refusal", "not a folder", { kind: "refused", text: "not a folder" }],
    ["no network", new TypeError("Failed to fetch"), { kind: "offline" }],
    ["the browser offline", new Error("offline"), { kind: "offline" }],
  ])("%s", (_name, failure, want) => expect(openingFailure(failure)).toEqual(want));

  it("words the desktop program's refusal as the vault asks, and leaves the server's alone", () => {
    const inWords = (text: string) => `folder: ${text}`;
    expect(openingFailure("Permission denied (os error 13)", inWords)).toEqual({ kind: "refused", text: "folder: Permission denied (os error 13)" });
    expect(openingFailure(refused(404, "not_found", "No such vault."), inWords)).toEqual({ kind: "refused", text: "No such vault." });
  });
});
