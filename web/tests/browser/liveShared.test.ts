// The shared note page in real chromium against the test server and its real co-editing service: two
// people editing one note at once, one of them offline for a while, access taken away, the note
// deleted, and a service that refuses or speaks garbage (the page then saves through the notes API).
import { afterEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { accountRun, newContext, screenshotPath, signIn } from "./accountPages";
import { watchErrors } from "./harness";

const OWNER = { id: "u-owner", email: "owner@example.com", password: "owner pw 123", name: "Olga Owner" };
const ADA = { id: "u-ada", email: "ada@example.com", password: "ada pw 12345", name: "Ada Lovelace" };
const BOB = { id: "u-bob", email: "bob@example.com", password: "bob pw 12345", name: "Bob Builder" };
const VAULT = "7e1d2c3b-0000-4000-8000-00000000live";
const START = "# Plan\n\nFirst line.\n";

const state = () => structuredClone({ users: [OWNER, ADA, BOB], vaults: [{ id: VAULT, name: "Olga's notes", owner_id: OWNER.id }] });
const run = accountRun(state);
const extraContexts: BrowserContext[] = [];
afterEach(async () => {
  for (const c of extraContexts.splice(0)) await c.close();
});

/** Writes the note as its owner's device would and shares it with both people; gives its file id. */
function shareNote(): string {
  const server = run.stack.api.server;
  const out = server.serverWrite({ vault_id: VAULT, path: "Projects/Plan.md", content: START });
  const fileId = out.results[0].file_id as string;
  for (const who of [ADA, BOB]) {
    server.areas.account.sharedNotes.push({ id: `s-${who.id}`, user_id: who.id, vault_id: VAULT, file_id: fileId, path: "Projects/Plan.md", owner_name: OWNER.name, available: true });
  }
  return fileId;
}

const serverText = (fileId: string) => {
  const vd = run.stack.api.server.vaultData(VAULT);
  return vd.blobs.get(vd.current(fileId).blob_hash).toString("utf8") as string;
};
const collab = (body: Record<string, unknown>) => fetch(run.stack.api.url + "/_test/collab", { method: "POST", body: JSON.stringify(body) });

interface Person {
  context: BrowserContext;
  page: Page;
  errors: string[];
}

async function openAs(who: typeof ADA, fileId: string, context?: BrowserContext): Promise<Person> {
  if (!context) {
    context = who === ADA ? run.context : await newContext(run.browser);
    if (context !== run.context) extraContexts.push(context);
  }
  const page = await context.newPage();
  page.setDefaultTimeout(15_000);
  const errors = watchErrors(page);
  await signIn(page, run.stack, who);
  await page.waitForURL((u) => u.pathname === "/");
  await page.goto(`${run.stack.web.url}/shared/${VAULT}/${fileId}`);
  return { context, page, errors };
}

const editorOf = (p: Person) => p.page.getByRole("textbox", { name: "Note Plan" });
// The editor's own text, read from its view (the page shows the Markdown dressed up).
const textOf = (p: Person) => editorOf(p).evaluate((el) => (el as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } } } } } }).cmTile.root.view.state.doc.toString());
const status = (p: Person) => p.page.locator(".kv-shared__status").innerText();

/** Puts the cursor at the end of the note's given line and types there. */
async function typeAtLineEnd(p: Person, line: number, text: string) {
  await editorOf(p).evaluate((el, n) => {
    const view = (el as unknown as { cmTile: { root: { view: { state: { doc: { line(n: number): { to: number } } }; dispatch(s: object): void; focus(): void } } } }).cmTile.root.view;
    view.dispatch({ selection: { anchor: view.state.doc.line(n).to } });
    view.focus();
  }, line);
  await p.page.keyboard.type(text);
}

describe("shared note page, live", () => {
  it("two people edit the same note at once and both texts end up with both, and on the server", async () => {
    const fileId = shareNote();
    const ada = await openAs(ADA, fileId);
    const bob = await openAs(BOB, fileId);
    for (const p of [ada, bob]) await expect.poll(() => status(p)).toContain("Editing live");
    await expect.poll(() => ada.page.getByRole("banner").or(ada.page.locator(".kv-shared__header")).first().innerText()).toContain("Shared by Olga Owner");
    expect(await ada.page.title()).toBe("Plan · Korvel");
    await Promise.all([typeAtLineEnd(ada, 1, " (Ada)"), typeAtLineEnd(bob, 3, " Bob was here.")]);
    const both = "# Plan (Ada)\n\nFirst line. Bob was here.\n";
    await expect.poll(() => textOf(ada)).toBe(both);
    await expect.poll(() => textOf(bob)).toBe(both);
    await expect.poll(() => serverText(fileId), { timeout: 10_000 }).toBe(both);
    // Each sees the other's cursor, in the other's colour, with the name.
    await expect.poll(() => ada.page.locator(".cm-ySelectionInfo").allInnerTexts()).toContain("Bob Builder");
    await ada.page.screenshot({ path: screenshotPath("shared-live-two-people") });
    expect([...ada.errors, ...bob.errors]).toEqual([]);
  });

  it("one goes offline, types, comes back, and nothing typed on either side is lost", async () => {
    const fileId = shareNote();
    const ada = await openAs(ADA, fileId);
    const bob = await openAs(BOB, fileId);
    for (const p of [ada, bob]) await expect.poll(() => status(p)).toContain("Editing live");
    await bob.context.setOffline(true);
    await typeAtLineEnd(bob, 3, " Typed offline.");
    await typeAtLineEnd(ada, 1, "!");
    expect(await textOf(ada)).toBe("# Plan!\n\nFirst line.\n");
    await bob.context.setOffline(false);
    const both = "# Plan!\n\nFirst line. Typed offline.\n";
    await expect.poll(() => textOf(bob), { timeout: 15_000 }).toBe(both);
    await expect.poll(() => textOf(ada)).toBe(both);
    await expect.poll(() => serverText(fileId), { timeout: 10_000 }).toBe(both);
    expect(await status(bob)).toContain("Editing live");
    // The browser reports the refused connections of the offline time; nothing else went wrong.
    expect(bob.errors.filter((e) => !/WebSocket connection .* failed|ERR_INTERNET_DISCONNECTED/.test(e))).toEqual([]);
  });

  it.each([
    ["alone in the note", false],
    ["while another person types live", true],
  ])("offline past the time-out %s: nothing typed before, during or after is lost, and the page goes live again", async (_name, withBob) => {
    const fileId = shareNote();
    // Ada's window runs on a clock the test moves, to pass the 30 seconds offline at once.
    const away = await newContext(run.browser);
    extraContexts.push(away);
    await away.clock.install();
    const ada = await openAs(ADA, fileId, away);
    const bob = withBob ? await openAs(BOB, fileId) : null;
    for (const p of [ada, bob]) if (p) await expect.poll(() => status(p)).toContain("Editing live");
    await typeAtLineEnd(ada, 3, " Before.");
    await expect.poll(() => serverText(fileId)).toBe("# Plan\n\nFirst line. Before.\n");

    await away.setOffline(true);
    await typeAtLineEnd(ada, 3, " Offline.");
    await ada.page.clock.fastForward(31_000);
    await expect.poll(() => status(ada)).not.toContain("Editing live");
    if (bob) await typeAtLineEnd(bob, 1, " (Bob)");
    await typeAtLineEnd(ada, 3, " After.");
    await expect.poll(() => textOf(ada)).toContain("First line. Before. Offline. After.");
    await away.setOffline(false);
    await typeAtLineEnd(ada, 3, " Back.");

    const all = `# Plan${bob ? " (Bob)" : ""}\n\nFirst line. Before. Offline. After. Back.\n`;
    await expect.poll(() => textOf(ada), { timeout: 20_000 }).toBe(all);
    await expect.poll(() => serverText(fileId), { timeout: 20_000 }).toBe(all);
    if (bob) await expect.poll(() => textOf(bob)).toBe(all);
    await expect.poll(() => status(ada)).toContain("Editing live");
    expect(await ada.page.getByRole("alert").count()).toBe(0);
    await typeAtLineEnd(ada, 3, " Live again.");
    await expect.poll(() => serverText(fileId), { timeout: 20_000 }).toContain("Back. Live again.\n");
  });

  it("when the service stays away after the network returns, typing saves on the version live editing stored last", async () => {
    const fileId = shareNote();
    const away = await newContext(run.browser);
    extraContexts.push(away);
    await away.clock.install();
    const ada = await openAs(ADA, fileId, away);
    await expect.poll(() => status(ada)).toContain("Editing live");
    await typeAtLineEnd(ada, 3, " Before.");
    await expect.poll(() => serverText(fileId)).toBe("# Plan\n\nFirst line. Before.\n");
    await away.setOffline(true);
    await ada.page.clock.fastForward(31_000);
    await expect.poll(() => status(ada)).not.toContain("Editing live");
    await collab({ mode: "refuse" });
    await typeAtLineEnd(ada, 3, " After.");
    await away.setOffline(false);
    // The service does not answer within its connect time-out: the page saves through the API.
    await ada.page.clock.fastForward(6_000);
    const typed = "# Plan\n\nFirst line. Before. After.\n";
    await expect.poll(() => serverText(fileId), { timeout: 20_000 }).toBe(typed);
    await expect.poll(() => status(ada)).toBe("Saved");
    expect(await textOf(ada)).toBe(typed);
    expect(await ada.page.getByRole("alert").count()).toBe(0);
    // The service is back: the page goes live again by itself.
    await collab({ mode: "normal" });
    // The refused attempt may still be waiting out its connect time-out, which starts when the
    // attempt's network steps are done, not when the clock was last moved; the next try comes a
    // retry wait after that. Each leap passes one retry wait, and the clock then stands still while
    // the attempt connects in real time, so that its own time-out cannot fire half-way.
    for (let leap = 0; leap < 3 && !(await status(ada)).includes("Editing live"); leap++) {
      await ada.page.clock.fastForward(16_000);
      await expect.poll(() => status(ada), { timeout: 5_000 }).toContain("Editing live").catch(() => undefined);
    }
    expect(await status(ada)).toContain("Editing live");
    expect(await textOf(ada)).toBe(typed);
  });

  it("access taken away mid-session stops editing and keeps the last text shown and stored", async () => {
    const fileId = shareNote();
    const bob = await openAs(BOB, fileId);
    await expect.poll(() => status(bob)).toContain("Editing live");
    await typeAtLineEnd(bob, 3, " Last words.");
    await collab({ revoke: { vault_id: VAULT, file_id: fileId, user_id: BOB.id } });
    await expect.poll(() => bob.page.getByRole("alert").innerText()).toBe("This note is no longer shared with you.");
    expect(await textOf(bob)).toBe("# Plan\n\nFirst line. Last words.\n");
    await expect.poll(() => editorOf(bob).getAttribute("contenteditable")).toBe("false");
    await expect.poll(() => serverText(fileId)).toBe("# Plan\n\nFirst line. Last words.\n");
    await bob.page.screenshot({ path: screenshotPath("shared-live-access-removed") });
  });

  it("a note deleted while open closes the page's editing with the text still shown", async () => {
    const fileId = shareNote();
    const ada = await openAs(ADA, fileId);
    await expect.poll(() => status(ada)).toContain("Editing live");
    run.stack.api.server.serverWrite({ vault_id: VAULT, path: "Projects/Plan.md", delete: true });
    await expect.poll(() => ada.page.getByRole("alert").innerText()).toBe("This note is no longer shared with you.");
    expect(await textOf(ada)).toBe(START);
    expect(ada.errors).toEqual([]);
  });
});

/** Ada on the page saving through the API (the service refuses), once the note is loaded. */
async function inApiMode(): Promise<{ fileId: string; ada: Person }> {
  const fileId = shareNote();
  await collab({ mode: "refuse" });
  const ada = await openAs(ADA, fileId);
  await expect.poll(() => status(ada), { timeout: 10_000 }).toBe("Saved");
  return { fileId, ada };
}

describe("shared note page, saved through the notes API", () => {
  it("a refusing service leaves the page saving through the API: one save after typing pauses", async () => {
    const { fileId, ada } = await inApiMode();
    await typeAtLineEnd(ada, 3, " Saved by API.");
    await expect.poll(() => status(ada)).toBe("Saved");
    expect(serverText(fileId)).toBe("# Plan\n\nFirst line. Saved by API.\n");
    const puts = run.stack.api.server.log.filter((r: { method: string; path: string }) => r.method === "PUT" && r.path.endsWith(`/notes/${fileId}`));
    expect(puts).toHaveLength(1);
    await ada.page.screenshot({ path: screenshotPath("shared-api-saved") });
  });

  it("a newer version saved by someone else replaces the text shown, and the page keeps working", async () => {
    const { fileId, ada } = await inApiMode();
    run.stack.api.server.serverWrite({ vault_id: VAULT, path: "Projects/Plan.md", content: "# Plan\n\nTheirs.\n" });
    await typeAtLineEnd(ada, 3, " mine");
    await expect.poll(() => ada.page.getByRole("alert").innerText()).toBe("Someone else saved a newer version; it is shown now.");
    expect(await textOf(ada)).toBe("# Plan\n\nTheirs.\n");
    await typeAtLineEnd(ada, 3, " Again.");
    await expect.poll(() => serverText(fileId)).toBe("# Plan\n\nTheirs. Again.\n");
  });

  it("a newer version saved by someone else on other lines is merged with what was typed here, and saved", async () => {
    const { fileId, ada } = await inApiMode();
    run.stack.api.server.serverWrite({ vault_id: VAULT, path: "Projects/Plan.md", content: "# Plan (theirs)\n\nFirst line.\n" });
    await typeAtLineEnd(ada, 3, " mine");
    const both = "# Plan (theirs)\n\nFirst line. mine\n";
    await expect.poll(() => serverText(fileId)).toBe(both);
    await expect.poll(() => textOf(ada)).toBe(both);
    await expect.poll(() => status(ada)).toBe("Saved");
    expect(await ada.page.getByRole("alert").count()).toBe(0);
  });

  it("a newer version on the same line is shown, and the text typed here stays at hand to compare and take back", async () => {
    const { fileId, ada } = await inApiMode();
    run.stack.api.server.serverWrite({ vault_id: VAULT, path: "Projects/Plan.md", content: "# Plan\n\nTheirs.\n" });
    await typeAtLineEnd(ada, 3, " mine");
    await expect.poll(() => ada.page.getByRole("alert").innerText()).toBe("Someone else saved a newer version; it is shown now.");
    expect(await textOf(ada)).toBe("# Plan\n\nTheirs.\n");
    await ada.page.getByRole("button", { name: "Compare" }).click();
    const dialog = ada.page.getByRole("dialog", { name: "Your text and the newer version: Plan" });
    await expect.poll(() => dialog.getByRole("group", { name: "Changes" }).innerText()).toContain("First line. mine");
    await expect.poll(() => dialog.innerText()).toContain("Someone else saved a newer version while you typed here.");
    await ada.page.screenshot({ path: screenshotPath("shared-compare-displaced") });
    await dialog.getByRole("button", { name: "Use your text" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => textOf(ada)).toBe("# Plan\n\nFirst line. mine\n");
    await expect.poll(() => serverText(fileId)).toBe("# Plan\n\nFirst line. mine\n");
    await expect.poll(() => ada.page.getByRole("button", { name: "Compare" }).count()).toBe(0);
    // Letting the other text go keeps the newer version.
    run.stack.api.server.serverWrite({ vault_id: VAULT, path: "Projects/Plan.md", content: "# Plan\n\nTheirs again.\n" });
    await typeAtLineEnd(ada, 3, " twice");
    await ada.page.getByRole("button", { name: "Compare" }).click();
    await dialog.getByRole("button", { name: "Keep the newer version" }).click();
    await expect.poll(() => ada.page.getByRole("button", { name: "Compare" }).count()).toBe(0);
    expect(await textOf(ada)).toBe("# Plan\n\nTheirs again.\n");
    expect(serverText(fileId)).toBe("# Plan\n\nTheirs again.\n");
  });

  it("a service that speaks garbage ends live mode; the last live text is kept and saved through the API", async () => {
    const fileId = shareNote();
    await collab({ mode: "garbage" });
    const ada = await openAs(ADA, fileId);
    await expect.poll(() => status(ada), { timeout: 10_000 }).toBe("Saved");
    expect(await textOf(ada)).toBe(START);
    await typeAtLineEnd(ada, 3, " After.");
    await expect.poll(() => serverText(fileId)).toBe("# Plan\n\nFirst line. After.\n");
    // The Yjs library reports the update it could not decode, and skips it.
    expect(ada.errors.filter((e) => !e.includes("Caught error while handling a Yjs update"))).toEqual([]);
  });
});
