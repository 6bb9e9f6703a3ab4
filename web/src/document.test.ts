import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";

// The page document of both builds. One-time tokens arrive in the address (password reset, e-mail
// confirmation, invitations), so no request may carry the address along as its referrer.
const html = readFileSync(join(__dirname, "..", "index.html"), "utf8");
const doc = new DOMParser().parseFromString(html, "text/html");
const meta = (name: string) => doc.querySelector(`meta[name="${name}"]`)?.getAttribute("content");

describe("index.html", () => {
  it("sends no referrer and declares both colour schemes", () => {
    expect(meta("referrer")).toBe("no-referrer");
    expect(meta("color-scheme")).toBe("light dark");
  });
});
