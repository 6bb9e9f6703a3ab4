import { afterEach, describe, expect, it, vi } from "vitest";
import { installDragRegions, installLinkInterceptor, openLink, parseLink, routeMenu, vaultAddress, type BridgeHost } from "./desktopBridge";
import { installCli } from "../lib/installCli";
import { setTransport } from "../platform/bridge";
import type { DesktopWorkspace } from "../platform/desktopWorkspace";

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
    [`korvel://auth?code=kv_ah_${"a".repeat(101)}&state=abcdefghij`, null],
    [`korvel://auth?code=${CODE}%3Cscript%3E&state=abcdefghij`, null],
    [`korvel://open?vault=${UUID.toUpperCase()}`, { kind: "vault", vaultId: UUID.toUpperCase() }],
    [`korvel://open?vault=${UUID}&file=Notes%2FMy%20%20Note.md`, { kind: "vault", vaultId: UUID, file: "Notes/My  Note.md" }],
    [`korvel://open?vault=${UUID}&file=`, { kind: "vault", vaultId: UUID }],
    ["korvel://open?vault=../../etc", null],
    ["https://settings", null],
    ["korvel://unknown", null],
    ["korvel://evil.example/settings", null],
    ["korvel://%00", null],
    ["not a url", null],
    ["", null],
  ])("%s", (text, expected) => {
    expect(parseLink(text)).toEqual(expected);
  });

  it("opens a vault link at the note slug", () => {
    expect(vaultAddress(UUID, "Notes/My  Note.md")).toBe(`/vault/${UUID}/Notes/My-Note`);
    expect(vaultAddress(UUID)).toBe(`/vault/${UUID}`);
  });
});

function host(overrides: Partial<Omit<BridgeHost, "navigate">> = {}) {
  return {
    navigate: vi.fn<(to: string) => void>(),
    pickVault: vi.fn(async () => null),
    checkUpdates: vi.fn(async () => undefined),
    installCli: vi.fn(async () => undefined),
    finishSignIn: vi.fn(async () => false),
    tell: vi.fn(async () => undefined),
    workspace: () => null,
    ...overrides,
  };
}

describe("routeMenu", () => {
  it.each([
    ["settings", "navigate", "/settings"],
    ["check-updates", "checkUpdates", undefined],
    ["install-cli", "installCli", undefined],
  ] as const)("%s", async (id, action, arg) => {
    const h = host();
    await routeMenu(id, h);
    if (arg === undefined) expect(h[action]).toHaveBeenCalledWith();
    else expect(h[action]).toHaveBeenCalledWith(arg);
  });

  it("sends workspace commands to the vault list when no workspace is open", async () => {
    const h = host();
    await routeMenu("search", h);
    expect(h.navigate).toHaveBeenCalledWith("/");
  });

  it("runs the command in the open workspace only when it is available", async () => {
    const ran: string[] = [];
    const open: DesktopWorkspace = {
      command: (id) =>
        id === "import"
          ? { run: () => ran.push(id), available: () => false }
          : id === "new-note" || id === "graph-view"
            ? { run: () => ran.push(id) }
            : undefined,
    };
    const h = host({ workspace: () => open });
    for (const id of ["new-note", "import", "graph-view", "daily-note"]) await routeMenu(id, h);
    expect(ran).toEqual(["new-note", "graph-view"]);
    expect(h.navigate).not.toHaveBeenCalled();
  });

  it("opens a picked vault and ignores a cancelled pick and unknown ids", async () => {
    const picked = { id: UUID, name: "x", path: "/x", remoteId: null, managed: false };
    const h = host({ pickVault: vi.fn().mockResolvedValueOnce(picked).mockResolvedValueOnce(null) });
    await routeMenu("open-vault", h);
    expect(h.navigate).toHaveBeenCalledWith(`/local/${UUID}`);
    await routeMenu("open-vault", h);
    for (const id of ["about", "tray-show", "tray-new-note", ""]) await routeMenu(id, h);
    expect(h.navigate).toHaveBeenCalledTimes(1);
  });
});

describe("openLink", () => {
  it("finishes a browser sign-in and goes home; a link nobody asked for does nothing", async () => {
    const h = host({ finishSignIn: vi.fn().mockResolvedValueOnce(true).mockResolvedValueOnce(false) });
    await openLink(`korvel://auth?code=${CODE}&state=abcdefghij`, h);
    expect(h.finishSignIn).toHaveBeenCalledWith(CODE, "abcdefghij");
    expect(h.navigate).toHaveBeenCalledWith("/");
    await openLink(`korvel://auth?code=${CODE}&state=abcdefghij`, h);
    expect(h.navigate).toHaveBeenCalledTimes(1);
    expect(h.tell).not.toHaveBeenCalled();
  });

  it.each([
    ["a native failure", "the credential store is locked", "Signing in did not finish: the credential store is locked"],
    ["a network failure", new TypeError("Failed to fetch"), "Signing in did not finish: Korvel could not reach the server. Check your connection and try again."],
  ])("says signing in did not finish after %s", async (_name, error, text) => {
    const h = host({ finishSignIn: vi.fn().mockRejectedValue(error) });
    await openLink(`korvel://auth?code=${CODE}&state=abcdefghij`, h);
    expect(h.tell).toHaveBeenCalledWith(text);
    expect(h.navigate).not.toHaveBeenCalled();
  });

  it("opens settings and vault links, and ignores malformed ones silently", async () => {
    const h = host();
    await openLink("korvel:///settings", h);
    await openLink(`korvel://open?vault=${UUID}&file=Notes/My%20%20Note.md`, h);
    await openLink("korvel://open?vault=nope", h);
    await openLink("korvel://auth?code=x&state=y", h);
    expect(h.navigate.mock.calls).toEqual([["/settings"], [`/vault/${UUID}/Notes/My-Note`]]);
  });
});

describe("installCli", () => {
  it("tells the answer, or the failure with its native text", async () => {
    const told: string[] = [];
    vi.spyOn(window, "alert").mockImplementation((m) => void told.push(String(m)));
    let fail = false;
    setTransport(async () =>
      fail
        ? new Response(JSON.stringify("the command line tool is missing from /opt/korvel"), { status: 400 })
        : new Response(JSON.stringify("Installed. After your next login, terminals find the command; check it with:\n\nkorvel --version"), {
            headers: { "Content-Type": "application/json" },
          }),
    );
    await installCli();
    fail = true;
    await installCli();
    expect(told).toEqual([
      "Installed. After your next login, terminals find the command; check it with:\n\nkorvel --version",
      "The command line tool could not be installed: the command line tool is missing from /opt/korvel",
    ]);
  });
});

describe("page handlers", () => {
  function recordCalls() {
    const calls: [string, unknown][] = [];
    setTransport(async (url, init) => {
      calls.push([decodeURIComponent(url.slice("ipc://localhost/".length)), JSON.parse(String(init.body))]);
      return new Response("null", { headers: { "Content-Type": "application/json" } });
    });
    return calls;
  }

  it("hands outside https and mail links to the opener and leaves the rest to the web view", async () => {
    const calls = recordCalls();
    installLinkInterceptor(document);
    document.body.innerHTML = `
      <a id="out" href="https://example.com/a"><span id="inner">x</span></a>
      <a id="mail" href="mailto:a@b.c">m</a>
      <a id="plain" href="http://example.com/">h</a>
      <a id="same" href="/settings">s</a>`;
    const click = (id: string, button = 0) => {
      const e = new MouseEvent("click", { bubbles: true, cancelable: true, button });
      document.getElementById(id)!.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect([click("inner"), click("mail"), click("plain"), click("same"), click("out", 1)]).toEqual([true, true, false, false, false]);
    await Promise.resolve();
    expect(calls).toEqual([
      ["plugin:opener|open_url", { url: "https://example.com/a" }],
      ["plugin:opener|open_url", { url: "mailto:a@b.c" }],
    ]);
  });

  it("moves the window from the bare area of a drag region and zooms it on a double press", async () => {
    const calls = recordCalls();
    installDragRegions(document);
    document.body.innerHTML = `<header id="bar" data-webview-drag-region=""><button id="b">x</button></header>`;
    const press = (id: string, detail: number) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail }));
    press("bar", 1);
    press("b", 1);
    press("bar", 2);
    await Promise.resolve();
    expect(calls.map((c) => c[0])).toEqual(["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"]);
  });
});
