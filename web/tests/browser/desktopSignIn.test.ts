// The sign-in page and the signed-in frame in the desktop build, with the desktop program's native
// commands faked in the page, against the test server.
import { describe, expect, it } from "vitest";
import { startStack } from "./harness";
import { openDesktop, type OpenedDesktop } from "./desktopNative";
import { ADA, accountRun, baseState, requests, screenshotPath } from "./accountPages";

const run = accountRun(baseState, () => startStack("desktop", baseState()));

const open = async (hash: string, secret: string | null = null): Promise<OpenedDesktop> =>
  openDesktop(await run.context.newPage(), run.stack.web.url, hash, { secret });

/** A refresh token of the kind the desktop program keeps: signed in without the web client's cookie. */
async function desktopRefreshToken(): Promise<string> {
  const res = await fetch(run.stack.api.url + "/v1/auth/login", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: ADA.email, password: ADA.password, device: { platform: "web" } }),
  });
  return ((await res.json()) as { refresh_token: string }).refresh_token;
}

describe("desktop build", () => {
  it("signs in with a password, keeps the refresh token in the credential store and opens the frame", async () => {
    const { page, native, errors } = await open("#/login");
    await page.getByRole("heading", { name: "Sign in to Korvel" }).waitFor();
    await expect.poll(() => page.getByRole("link", { name: "Use Korvel without an account" }).getAttribute("href")).toMatch(/#\/local$/);
    await expect.poll(() => page.getByRole("button", { name: "Continue with Apple" }).count()).toBe(0);
    await page.screenshot({ path: screenshotPath("signin-desktop") });
    await page.getByLabel("Email").fill(ADA.email);
    await page.getByLabel("Password").fill(ADA.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    expect(new URL(page.url()).hash).toBe("#/");
    expect(requests(run.stack, "POST", "/v1/auth/login")[0]!.headers["x-korvel-client"]).toBeUndefined();
    const devices = [...run.stack.api.server.devices.values()] as { refresh: string }[];
    expect(devices.map((d) => d.refresh)).toContain(native.secret);
    await page.screenshot({ path: screenshotPath("home-desktop") });
    expect(errors).toEqual([]);
  });

  it("signs in with the stored refresh token and stores the rotated one", async () => {
    const token = await desktopRefreshToken();
    const { page, native, errors } = await open("#/", token);
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    expect(native.secret).not.toBe(token);
    const devices = [...run.stack.api.server.devices.values()] as { refresh: string }[];
    expect(devices.map((d) => d.refresh)).toContain(native.secret);
    expect(errors).toEqual([]);
  });

  it("hands Google and single sign-on to the browser with a PKCE challenge, never the verifier", async () => {
    const { page, native } = await open("#/login");
    await page.getByLabel("Email").fill(" dee@acme.test ");
    await page.getByRole("button", { name: "Continue with SSO" }).click();
    await page.getByRole("status").getByText("Finish signing in in your browser. Korvel opens again when you're done.").waitFor();
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await expect.poll(() => native.opened.length).toBe(2);
    const [sso, google] = native.opened.map((u) => new URL(u));
    expect(sso!.pathname).toBe("/app-signin");
    expect(Object.fromEntries(sso!.searchParams)).toMatchObject({ via: "sso", email: "dee@acme.test" });
    expect(google!.searchParams.get("via")).toBe("google");
    expect(google!.searchParams.has("email")).toBe(false);
    expect(google!.searchParams.get("challenge")).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const attempt = JSON.parse((await page.evaluate(() => sessionStorage.getItem("korvel.appSignIn")))!);
    expect(native.opened.join(" ")).not.toContain(attempt.verifier);
    await page.screenshot({ path: screenshotPath("signin-desktop-browser") });

    native.broken["plugin:opener|open_url"] = "No program is set to open web addresses.";
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.getByRole("alert").waitFor();
  });

  it("offers no provider buttons on a business sign-up", async () => {
    const { page } = await open("#/signup?plan=business");
    await page.getByRole("heading", { name: "Create your business account" }).waitFor();
    await expect.poll(() => page.getByRole("button", { name: /Continue with/ }).count()).toBe(0);
  });
});
