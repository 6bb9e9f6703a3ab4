import { afterEach, describe, expect, it } from "vitest";
import { apiBaseUrl, collabUrl, SERVER_META_NAME } from "./config";

afterEach(() => {
  for (const tag of document.head.querySelectorAll(`meta[name="${SERVER_META_NAME}"]`)) tag.remove();
});

describe("apiBaseUrl", () => {
  it("takes the server the desktop program names in the page", () => {
    const tag = document.createElement("meta");
    tag.name = SERVER_META_NAME;
    tag.content = "http://127.0.0.1:4567";
    document.head.append(tag);
    expect(apiBaseUrl()).toBe("http://127.0.0.1:4567");
  });

  it("falls back to the page's own origin when nothing names a server", () => {
    expect(apiBaseUrl()).toBe(import.meta.env.VITE_KORVEL_API_BASE_URL || location.origin);
  });

  it("ignores an empty tag", () => {
    const tag = document.createElement("meta");
    tag.name = SERVER_META_NAME;
    document.head.append(tag);
    expect(apiBaseUrl()).toBe(import.meta.env.VITE_KORVEL_API_BASE_URL || location.origin);
  });
});

describe("collabUrl", () => {
  it("is the server's base with the websocket scheme and /v1/collab", () => {
    for (const [base, url] of [["http://127.0.0.1:4567", "ws://127.0.0.1:4567/v1/collab"], ["https://korvel.example/", "wss://korvel.example/v1/collab"]]) {
      const tag = document.createElement("meta");
      tag.name = SERVER_META_NAME;
      tag.content = base!;
      document.head.append(tag);
      expect(collabUrl()).toBe(url);
      tag.remove();
    }
  });
});
