import { afterEach, describe, expect, it, vi } from "vitest";
import { uiText } from "@korvel/ui";
import {
  english, firstLine, formatDate, isMessageKey, isWebLink, plural, registerCatalog, replyHref, setLocale, t,
} from "./index";

afterEach(() => registerCatalog("en", english));

describe("t", () => {
  it("fills every occurrence of given placeholders and keeps unknown ones literally", () => {
    expect(t("notices.desktop.upToDate", { version: "0.1.35" })).toBe("Korvel 0.1.35 is the latest version.");
    expect(t("notices.move.exists", { path: "a.md" })).toBe("“a.md” already exists.");
    expect(t("notices.move.exists")).toBe("“{path}” already exists.");
    expect(t("notices.move.exists", { other: 1 })).toBe("“{path}” already exists.");
    registerCatalog("en", { ...english, "app.name": "{n} and {n} and {count}" });
    expect(t("app.name", { n: 3, count: 0 })).toBe("3 and 3 and 0");
  });

  it("falls back to English for a key missing from a partial catalog", () => {
    registerCatalog("en", { "crash.reload": "Neu laden" });
    expect(t("crash.reload")).toBe("Neu laden");
    expect(t("crash.title")).toBe("Something went wrong");
  });

  it("does not read a value's own braces as placeholders", () => {
    expect(t("notices.move.exists", { path: "{chars}" })).toBe("“{chars}” already exists.");
  });
});

describe("plural", () => {
  it("uses the English rules: one for 1, other for 0 and 2", () => {
    registerCatalog("en", { ...english, "common.email": "{count} note", "common.password": "{count} notes" });
    expect(plural(1, "common.email", "common.password")).toBe("1 note");
    expect(plural(0, "common.email", "common.password")).toBe("0 notes");
    expect(plural(2, "common.email", "common.password")).toBe("2 notes");
  });
});

describe("setLocale", () => {
  it("sets the document language and hands the components their words", () => {
    uiText.close = "x";
    setLocale("en");
    expect(document.documentElement.lang).toBe("en");
    expect(uiText.close).toBe("Close");
  });
});

describe("formatDate", () => {
  it("formats in the device's time zone", () => {
    vi.stubEnv("TZ", "America/New_York");
    // 03:30 UTC on 2 March is still 1 March in New York; the formatter follows the process zone.
    const text = formatDate("2024-03-02T03:30:00Z");
    const expected = new Intl.DateTimeFormat("en", { dateStyle: "medium" }).format(new Date("2024-03-02T03:30:00Z"));
    expect(text).toBe(expected);
    expect(text).toMatch(/^[A-Z][a-z]{2} \d{1,2}, 2024$/);
    vi.unstubAllEnvs();
  });
});

describe("firstLine", () => {
  it.each([
    ["\n  \nthird line\nfourth", 90, "third line"],
    ["  padded  ", 90, "padded"],
    ["", 90, ""],
    [" \n \n", 90, ""],
    ["x".repeat(100), 90, "x".repeat(89) + "…"],
    ["x".repeat(90), 90, "x".repeat(90)],
    ["😀".repeat(5), 3, "😀😀…"],
  ])("firstLine(%j, %d)", (text, max, expected) => {
    expect(firstLine(text, max)).toBe(expected);
  });
});

describe("replyHref and isWebLink", () => {
  it("encodes the address but keeps its at sign", () => {
    expect(replyHref("a+b@x.org", "Re: hi & bye")).toBe("mailto:a%2Bb@x.org?subject=Re%3A%20hi%20%26%20bye");
  });

  it.each([
    ["https://example.com/a", true],
    ["http://localhost:3000", true],
    ["mailto:a@b.c", false],
    ["ftp://x", false],
    ["javascript:alert(1)", false],
    ["/relative/path", false],
    ["", false],
    [undefined, false],
  ])("isWebLink(%j) is %s", (text, expected) => {
    expect(isWebLink(text)).toBe(expected);
  });
});

describe("catalog", () => {
  it("knows its keys", () => {
    expect(isMessageKey("crash.title")).toBe(true);
    expect(isMessageKey("crash.nope")).toBe(false);
    expect(isMessageKey("toString")).toBe(false);
  });

  it("writes placeholders only as {name} with letters, digits and underscores", () => {
    for (const [key, text] of Object.entries(english)) {
      const braces = text.match(/[{}]/g)?.length ?? 0;
      const placeholders = text.match(/\{[A-Za-z0-9_]+\}/g)?.length ?? 0;
      expect(braces, key).toBe(placeholders * 2);
    }
  });

  // The texts the pages must show word for word.
  it.each([
    ["app.name", "Korvel"],
    ["common.loading", "Loading…"],
    ["crash.title", "Something went wrong"],
    ["crash.body", "Korvel hit an unexpected error. Reload the page to try again."],
    ["crash.reload", "Reload"],
    ["notFound.title", "Page not found"],
    ["notFound.body", "There is nothing at this address."],
    ["notFound.home", "Go to Korvel"],
    ["error.network", "Korvel could not reach the server. Check your connection and try again."],
    ["error.unexpected", "Something went wrong. Please try again."],
    ["error.rate_limited", "Too many attempts. Wait a minute and try again."],
    ["error.invalid_credentials", "The email or password is incorrect."],
    ["error.refresh_token_reused", "You were signed out for your security. Sign in again."],
    ["panels.dialog.close", "Close"],
    ["notices.command.daily-note", "Open today's daily note"],
    ["notices.desktop.signInFailed", "Signing in did not finish: {error}"],
    ["notices.desktop.updateReady", "Korvel {version} is available. Install it and restart now?"],
  ] as const)("%s reads %j", (key, text) => {
    expect(english[key]).toBe(text);
  });
});
