import { afterEach, describe, expect, it, vi } from "vitest";
import { createMemoryHistory } from "@tanstack/react-router";
import { createAppRouter, lenient, parseSearch } from "./router";
import { sessionStore } from "./lib/session";

const flags = vi.hoisted(() => ({ desktop: false }));
vi.mock("./platform/platform", () => ({
  get isDesktop() {
    return flags.desktop;
  },
  isMac: () => false,
  overlayTitleBar: () => false,
}));

const user = { id: "u", email: "e", name: "n" };

async function land(path: string) {
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }));
  await router.load();
  return router.state.location.href;
}

afterEach(() => {
  flags.desktop = false;
  sessionStore.set({ status: "loading" });
});

describe("guards", () => {
  it.each([
    [false, "/", "/login"],
    [true, "/", "/local"],
    [false, "/vault/v1/A/B?file=A%2FB.md", "/login?redirect=%2Fvault%2Fv1%2FA%2FB%3Ffile%3DA%252FB.md"],
    [true, "/w/ws1", "/login?redirect=%2Fw%2Fws1"],
    [false, "/settings/ai", "/login?redirect=%2Fsettings%2Fai"],
    [true, "/settings/ai", "/settings/ai"],
    [false, "/drive/callback?state=app.1", "/drive/callback?state=app.1"],
    [false, "/drive/callback?code=c1&state=s1", "/login?redirect=%2Fdrive%2Fcallback%3Fcode%3Dc1%26state%3Ds1"],
    [false, "/drive/callback?state=web.1", "/login?redirect=%2Fdrive%2Fcallback%3Fstate%3Dweb.1"],
    [false, "/drive/callback", "/login?redirect=%2Fdrive%2Fcallback"],
    [false, "/drive/callback?error=access_denied", "/login?redirect=%2Fdrive%2Fcallback%3Ferror%3Daccess_denied"],
    [false, "/local", "/local"],
    [false, "/signup", "/signup"],
  ])("signed out (desktop %s): %s → %s", async (desktop, path, expected) => {
    flags.desktop = desktop;
    sessionStore.set({ status: "signedOut" });
    expect(await land(path)).toBe(expected);
  });

  it.each([
    ["/login?redirect=%2Fvault%2Fx", "/vault/x"],
    ["/login?redirect=%2F%2Fevil.example", "/"],
    ["/login?redirect=%2F%5Cevil.example", "/"],
    ["/login", "/"],
    ["/signup", "/"],
    ["/sso", "/"],
    ["/settings?section=profile", "/settings/profile"],
    ["/admin?tab=users", "/admin/users"],
    ["/admin?tab=overview", "/admin?tab=overview"],
  ])("signed in: %s → %s", async (path, expected) => {
    sessionStore.set({ status: "offline", user });
    expect(await land(path)).toBe(expected);
  });
});

describe("Drive's return page", () => {
  // The page takes the code and state out of the address at once, keeping them in its history entry.
  it.each([
    ["app.1", "/drive/callback"],
    ["web.1", "/login?redirect=%2Fdrive%2Fcallback"],
  ])("signed out, with the state %s taken out of the address, stays there when the guards run again: → %s", async (state, expected) => {
    sessionStore.set({ status: "signedOut" });
    const router = createAppRouter(createMemoryHistory({ initialEntries: [`/drive/callback?code=c1&state=${state}`] }));
    await router.load();
    await router.navigate({ to: "/drive/callback", search: {}, replace: true, state: (prev) => ({ ...prev, addressTokens: { code: "c1", state } }) });
    await router.invalidate();
    expect(router.state.location.href).toBe(expected);
  });
});

describe("query parameters", () => {
  it("keeps only non-empty texts and never turns digits into numbers", () => {
    const read = lenient("token", "email");
    expect(read(parseSearch("?token=&email=a%40b.c&x=1"))).toEqual({ email: "a@b.c" });
    expect(read(parseSearch("?token=123456"))).toEqual({ token: "123456" });
    expect(read({ token: 5 })).toEqual({});
  });
});
