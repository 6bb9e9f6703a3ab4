import { afterEach, describe, expect, it, vi } from "vitest";
import { installLinkInterceptor, openLink, parseLink, routeMenu, vaultAddress, type BridgeHost } from "./desktopBridge";
import { setTransport } from "./bridge";

const UUID = "0b7c6c1e-6f43-4a55-9a43-3f5b1c2d9e01";
const CODE = "kv_ah_" + "a".repeat(20);

afterEach(() => setTransport(null));

describe("parseLink", () => {
  it.each([
    ["korvel://settings", { kind: "settings" }],
    ["korvel:///settings", { kind: "settings" }],
    [`korvel://auth?code=${CODE}&state=abcdefghij`, { kind: "auth", code: CODE, state: "abcdefghij" }],
    [`korvel://auth?code=${"a".repeat(26)}&state=abcdefghij`, null],
    [`korvel://auth?code=${CODE}&state=abcdefghi`, null],
    [`korvel://auth?code=${CODE}`, null],
    [`korvel://open?vault=${UUID.toUpperCase()}`, { kind: "vault", vaultId: UUID.toUpperCase() }],
    [`korvel://open?vault=${UUID}&file=Notes%2FMy%20%20Note.md`, { kind: "vault", vaultId: UUID, file: "Notes/My  Note.md" }],
    [`korvel://open?vault=${UUID}&file=`, { kind: "vault", vaultId: UUID }],
    ["korvel://open?vault=../../etc", null],
    ["https://settings", null],
    ["korvel://unknown", null],
    ["not a url", null],
  ])("%s", (text, expected) => {
    expect(parseLink(text)).toEqual(expected);
  });

  it("opens a vault link at the note slug", () => {
    expect(vaultAddress(UUID, "Notes/My  Note.md")).toBe(`/vault/${UUID}/Notes/My-Note`);
    expect(vaultAddress(UUID)).toBe(`/vault/${UUID}`);
  });
});

function host(overrides: Partial<BridgeHost> = {}) {
  const navigate = vi.fn();
  return { navigate, ...overrides } as BridgeHost & { navigate: ReturnType<typeof vi.fn> };
}

describe("routeMenu", () => {
  it("sends workspace commands to the vault list when no workspace is open", async () => {
    const h = host();
    await routeMenu("search", h);
    expect(h.navigate).toHaveBeenCalledWith("/");
  });

  it("runs the command in the open workspace", async () => {
    const run = vi.fn(() => true);
    const h = host({ runWorkspaceCommand: run });
    await routeMenu("new-note", h);
    expect(run).toHaveBeenCalledWith("new-note");
    expect(h.navigate).not.toHaveBeenCalled();
  });

  it("opens a picked vault and ignores a cancelled pick and unknown ids", async () => {
    let answer: unknown = { id: UUID, name: "x", path: "/x", remoteId: null, managed: false };
    setTransport(async () => new Response(JSON.stringify(answer), { headers: { "Content-Type": "application/json" } }));
    const h = host();
    await routeMenu("open-vault", h);
    expect(h.navigate).toHaveBeenCalledWith(`/local/${UUID}`);
    answer = null;
    await routeMenu("open-vault", h);
    await routeMenu("about", h);
    expect(h.navigate).toHaveBeenCalledTimes(1);
  });
});

describe("openLink", () => {
  it("finishes a browser sign-in and reports a failure", async () => {
    const failed = vi.fn();
    const h = host({ finishSignIn: vi.fn().mockResolvedValue(true), onSignInFailed: failed });
    await openLink(`korvel://auth?code=${CODE}&state=abcdefghij`, h);
    expect(h.navigate).toHaveBeenCalledWith("/");
    const error = new Error("expired");
    const h2 = host({ finishSignIn: vi.fn().mockRejectedValue(error), onSignInFailed: failed });
    await openLink(`korvel://auth?code=${CODE}&state=abcdefghij`, h2);
    expect(failed).toHaveBeenCalledWith(error);
    expect(h2.navigate).not.toHaveBeenCalled();
  });

  it("ignores a malformed link silently", async () => {
    const h = host();
    await openLink("korvel://open?vault=nope", h);
    expect(h.navigate).not.toHaveBeenCalled();
  });
});

describe("link interceptor", () => {
  it("hands outside https and mail links to the opener and leaves the rest to the web view", async () => {
    const opened: unknown[] = [];
    setTransport(async (url, init) => {
      opened.push([url, init.body]);
      return new Response("null", { headers: { "Content-Type": "application/json" } });
    });
    installLinkInterceptor(document);
    document.body.innerHTML = `
      <a id="out" href="https://example.com/a"><span id="inner">x</span></a>
      <a id="mail" href="mailto:a@b.c">m</a>
      <a id="plain" href="http://example.com/">h</a>
      <a id="same" href="/settings">s</a>`;
    const click = (id: string) => {
      const e = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
      document.getElementById(id)!.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(click("inner")).toBe(true);
    expect(click("mail")).toBe(true);
    expect(click("plain")).toBe(false);
    expect(click("same")).toBe(false);
    await Promise.resolve();
    expect(opened).toEqual([
      ["ipc://localhost/plugin%3Aopener%7Copen_url", '{"url":"https://example.com/a"}'],
      ["ipc://localhost/plugin%3Aopener%7Copen_url", '{"url":"mailto:a@b.c"}'],
    ]);
  });
});
