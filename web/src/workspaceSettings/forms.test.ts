import { afterEach, describe, expect, it, vi } from "vitest";
import { downloadFromApi } from "../lib/api";
import { exportName, exportPath, isStreamEndpoint } from "./audit";
import { sessionOptions, withClient } from "./policy";
import { revealScroll } from "./WorkspacesNavGroup";

describe("security policy choices", () => {
  it("adds a saved session length the list does not know, at the end", () => {
    expect(sessionOptions(24).map((o) => o.label)).toEqual(["No limit", "8 hours", "1 day", "7 days", "30 days"]);
    expect(sessionOptions(12).at(-1)).toEqual({ value: "12", label: "12 hours" });
    expect(sessionOptions(12)).toHaveLength(6);
  });

  it("adds a ticked app at the end and takes an unticked one out", () => {
    expect(withClient(["web", "desktop"], "api", true)).toEqual(["web", "desktop", "api"]);
    expect(withClient(["api", "web"], "api", true)).toEqual(["web", "api"]);
    expect(withClient(["web"], "web", false)).toEqual([]);
  });
});

describe("audit exports", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllEnvs();
  });

  it("names the file by the workspace's slug, with jsonl for JSON lines", () => {
    expect(exportName("acme-inc", "csv")).toBe("acme-inc-audit.csv");
    expect(exportName("acme-inc", "json")).toBe("acme-inc-audit.jsonl");
  });

  it("saves the export's body as a blob under the page's name, whatever name the server suggests", async () => {
    vi.stubEnv("VITE_KORVEL_API_BASE_URL", "http://api.test");
    const fetched: string[] = [];
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input) => {
      fetched.push(String(input));
      return new Response("id,at,action,actor_email\r\n", { headers: { "Content-Disposition": 'attachment; filename="server.csv"' } });
    });
    const blobs: Blob[] = [];
    Object.assign(URL, { createObjectURL: (b: Blob) => (blobs.push(b), "blob:x"), revokeObjectURL: () => undefined });
    const saved: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      saved.push(this.download);
    });
    const name = exportName("acme-inc", "csv");
    await downloadFromApi(exportPath("w1", "csv", "member."), name, { name });
    expect(fetched).toEqual(["http://api.test/v1/workspaces/w1/audit/export?format=csv&action=member."]);
    expect(saved).toEqual(["acme-inc-audit.csv"]);
    expect(await blobs[0]!.text()).toBe("id,at,action,actor_email\r\n");
  });

  it("asks for the chosen filter only when there is one", () => {
    expect(exportPath("w 1", "json", "")).toBe("/v1/workspaces/w%201/audit/export?format=json");
    expect(exportPath("w1", "csv", "group.")).toBe("/v1/workspaces/w1/audit/export?format=csv&action=group.");
  });

  it.each([
    ["https://siem.example.com/korvel", true],
    ["https://siem.example.com/korvel ", true],
    [" https://siem.example.com/korvel", false],
    ["http://siem.example.com/korvel", false],
    ["HTTPS://siem.example.com", false],
    ["", false],
  ])("streams to %j: %s", (typed, ok) => {
    expect(isStreamEndpoint(typed)).toBe(ok);
  });
});

describe("bringing the open section's row into view", () => {
  const box = { top: 100, bottom: 500 };
  it.each([
    ["in clear view", { top: 200, bottom: 228 }, 0],
    ["just clear of the top fade", { top: 132, bottom: 160 }, 0],
    ["under the top fade", { top: 120, bottom: 148 }, -166],
    ["under the bottom fade", { top: 460, bottom: 488 }, 174],
    ["below the menu", { top: 900, bottom: 928 }, 614],
  ])("%s", (_name, row, by) => {
    expect(revealScroll(row, box)).toBe(by);
  });
});
