import { describe, expect, it } from "vitest";
import expected from "./expected-texts.json";
import { english } from "./index";

// Every area's key prefix. A key outside these is a typo or a table that was never meant to ship.
const KNOWN_PREFIXES = new Set([
  "about", "access", "admin", "app", "appSignIn", "apple", "canvas", "checkEmail", "common", "crash", "drive",
  "error", "format", "google", "home", "integrations", "invite", "localVaults", "login", "mfa", "notFound",
  "notices", "notifications", "oauth", "panels", "password", "reset", "settings", "shared", "shell", "shopify",
  "signup", "sso", "theme", "vaultMenu", "vaultUi", "verify", "workspaceAdmin",
]);

describe("English catalog", () => {
  const catalog: Record<string, string> = english;

  it("holds every expected key with exactly its text", () => {
    const entries = Object.entries(expected as Record<string, string>);
    expect(entries.length).toBeGreaterThan(1000);
    const missing = entries.filter(([key]) => !Object.prototype.hasOwnProperty.call(catalog, key)).map(([k]) => k);
    expect(missing).toEqual([]);
    const differing = entries.filter(([key, text]) => catalog[key] !== text).map(([key, text]) => ({ key, text, actual: catalog[key] }));
    expect(differing).toEqual([]);
  });

  it("has no key outside the known area prefixes", () => {
    const unknown = Object.keys(catalog).filter((key) => {
      const dot = key.indexOf(".");
      return dot <= 0 || dot === key.length - 1 || !KNOWN_PREFIXES.has(key.slice(0, dot));
    });
    expect(unknown).toEqual([]);
  });
});
