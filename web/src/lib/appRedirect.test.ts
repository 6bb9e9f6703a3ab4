import { describe, expect, it } from "vitest";
import { safeAppRedirect } from "./appRedirect";

describe("where a connected app may send the browser back", () => {
  it.each([
    ["the app's web address", "https://app.example/cb?code=1&state=s", "https://app.example/cb", "https://app.example/cb?code=1&state=s"],
    ["plain http (a local app)", "http://127.0.0.1:33418/cb?code=1", "http://127.0.0.1:33418/cb", "http://127.0.0.1:33418/cb?code=1"],
    ["the app's registered custom scheme", "cursor://oauth/cb?code=1", "cursor://oauth/cb", "cursor://oauth/cb?code=1"],
    ["another custom scheme", "evil://x?code=1", "cursor://oauth/cb", undefined],
    ["a custom scheme without a requested address", "cursor://oauth/cb?code=1", undefined, undefined],
    ["script", "javascript:alert(document.cookie)", "javascript:alert(1)", undefined],
    ["script in capitals and spaces", " JavaScript:alert(1)", "cursor://oauth/cb", undefined],
    ["a data document", "data:text/html,<script>alert(1)</script>", "data:text/html,x", undefined],
    ["vbscript", "vbscript:msgbox(1)", "vbscript:x", undefined],
    ["a relative path", "/settings", "https://app.example/cb", undefined],
    ["nothing", "", "https://app.example/cb", undefined],
    ["not a text", 42, "https://app.example/cb", undefined],
  ])("%s", (_name, target, requested, expected) => {
    expect(safeAppRedirect(target, requested)).toBe(expected);
  });
});
