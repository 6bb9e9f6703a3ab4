// Shared pieces of the staff console's browser tests: a server state with staff, people who are not
// staff, accounts in every state, vaults, workspaces, devices, staff-log events and support messages;
// sign-in through the server's own API; and the questions the page asks, answered as a test says.
import type { Dialog, Page } from "playwright-core";
import { accountRun, openPage, type Opened } from "./accountPages";

const DAY = 86_400_000;
const ago = (days: number) => new Date(Date.now() - days * DAY).toISOString();

export interface Person {
  email: string;
  password: string;
  mfa_code?: string;
}

export const SAM = { id: "u-sam", email: "sam@korvel.test", password: "staff password 1", name: "Sam Staff", admin: true, mfa_code: "424242" };
export const NORA = { id: "u-nora", email: "nora@korvel.test", password: "staff password 2", name: "Nora", admin: true };
export const UMA = { id: "u-uma", email: "uma@korvel.test", password: "staff password 3", admin: true, mfa_code: "111111" };
export const ADA = { id: "u-ada", email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };
export const BOB = { id: "u-bob", email: "bob@example.com", password: "second factor pw", name: "Bob", mfa_code: "123456" };

export const LONG_FIRST = "é".repeat(100);

export function staffState(): Record<string, unknown> {
  return structuredClone({
    users: [
      { ...SAM, created_at: ago(300), last_seen_at: ago(0.01) },
      { ...ADA, created_at: ago(0.5), last_seen_at: ago(0.2), mfa_code: "777777" },
      { ...BOB, created_at: ago(12), last_seen_at: ago(2) },
      { ...NORA, created_at: ago(200) },
      { ...UMA, created_at: ago(200) },
      { id: "u-cy", email: "cy@example.com", password: "pw pw pw pw", name: "Cy", created_at: ago(3), locked: true, email_verified: false },
      { id: "u-dee", email: "dee@example.com", password: "pw pw pw pw", name: "Dee", created_at: ago(40), disabled: true },
      { id: "u-eve", email: "eve@example.com", password: "pw pw pw pw", name: "", created_at: ago(90), deleted_at: ago(4) },
      // Enough accounts that the list has a second page.
      ...Array.from({ length: 50 }, (_, i) => ({
        id: `u-fill-${i}`, email: `filler${String(i).padStart(2, "0")}@example.net`, password: "pw pw pw pw", created_at: ago(100 + i),
      })),
    ],
    vaults: [
      { id: "v-research", name: "Research notes", owner_id: "u-ada", files: 12, notes: 10, storage_bytes: 5_300_000, head_seq: 41, created_at: ago(30) },
      { id: "v-handbook", name: "Team handbook", workspace_id: "w-acme", files: 3, notes: 3, storage_bytes: 2048, head_seq: 5, created_at: ago(20) },
      { id: "v-old", name: "Old drafts", owner_id: "u-bob", files: 1, notes: 1, storage_bytes: 10, deleted_at: ago(2), purge_after: ago(-28), created_at: ago(60) },
    ],
    workspaces: [
      { id: "w-acme", name: "Acme Corp", slug: "acme", created_at: ago(50), members: [
        { user_id: "u-ada", role: "owner", joined_at: ago(50) }, { user_id: "u-bob", role: "guest", status: "suspended", joined_at: ago(10) },
      ] },
      { id: "w-gone", name: "Defunct Ltd", created_at: ago(300), deleted_at: ago(7), members: [{ user_id: "u-bob", role: "admin" }] },
    ],
    devices: [
      { id: "d-laptop", user_id: "u-ada", name: "Ada's laptop", platform: "macos", app_version: "1.4.2", last_seen_at: ago(0.2), last_ip: "203.0.113.7" },
      { id: "d-phone", user_id: "u-ada", name: "", platform: "ios", last_seen_at: ago(45), revoked_at: ago(40) },
      { id: "d-cli", user_id: "u-bob", name: "build box", platform: "cli", last_seen_at: ago(2) },
    ],
    audit_events: [
      { at: ago(5), actor_id: "u-ada", actor_email: "ada@example.com", action: "auth.login", metadata: { method: "password" }, ip: "203.0.113.7" },
      { at: ago(4), actor_id: "u-ada", actor_email: "ada@example.com", action: "vault.create", metadata: { vault: "Research notes", n: 2 } },
      { at: ago(3), actor_id: "u-sam", actor_email: "sam@korvel.test", action: "admin.user.unlock", metadata: { user_id: "u-ada", email: "ada@example.com" }, ip: "198.51.100.4" },
      { at: ago(2), actor_id: null, actor_email: "", action: "admin.storage.recount", metadata: { owners: 3 } },
    ],
    support_messages: [
      { id: "s-bug", created_at: ago(1), topic: "bug", name: "Lin Park", email: "lin+korvel@example.com", message: "\n\n   \nSync stops after an hour\nSecond line here.",
        page_url: "https://korvel.test/pricing?plan=pro", user_agent: "Mozilla/5.0 (X11; Linux x86_64)", ip: "192.0.2.44" },
      { id: "s-long", created_at: ago(2), topic: "billing", name: "Kim", email: "kim@example.com", message: `${LONG_FIRST}\nmore`,
        page_url: "ftp://files.example/invoice", user_agent: "curl/8" },
      { id: "s-done", created_at: ago(3), topic: "question", name: "Max", email: "max@example.com", message: "Thanks, all sorted.", status: "closed",
        closed_at: ago(2), closed_by: "sam@korvel.test" },
    ],
    storage: { counted_bytes: 1024, counted_at: "2024-05-01T08:00:00Z", owners: 1, blob_bytes: 4096, blobs: 7, top: [] },
  });
}

export const staffRun = () => accountRun(staffState);

/** Signs in through the server's API, as the sign-in page would; the page then starts signed in. */
export async function signInAs(run: ReturnType<typeof staffRun>, who: Person): Promise<void> {
  const request = run.context.request;
  const url = run.stack.web.url;
  const headers = { "X-Korvel-Client": "web" };
  let answer = await request.post(`${url}/v1/auth/login`, { data: { email: who.email, password: who.password, device: { platform: "web", name: "test" } }, headers });
  if (answer.status() === 202) {
    const { mfa_token } = (await answer.json()) as { mfa_token: string };
    answer = await request.post(`${url}/v1/auth/login/2fa`, { data: { mfa_token, code: who.mfa_code }, headers });
  }
  if (answer.status() !== 200) throw new Error(`sign-in of ${who.email} answered ${answer.status()}`);
}

export async function openAs(run: ReturnType<typeof staffRun>, who: Person, path: string): Promise<Opened> {
  await signInAs(run, who);
  return openPage(run.context, run.stack.web.url + path);
}

export interface Questions {
  /** Every question asked, in order. */
  asked: string[];
  /** The answer to the next questions: true for yes. */
  answer: boolean;
}

/** Answers the page's yes/no questions (the browser's confirm) and keeps their texts. */
export function answerQuestions(page: Page): Questions {
  const questions: Questions = { asked: [], answer: true };
  page.on("dialog", (dialog: Dialog) => {
    questions.asked.push(dialog.message());
    void (questions.answer ? dialog.accept() : dialog.dismiss());
  });
  return questions;
}

/** The test server's request log: path, parsed query and parsed body. */
export function calls(run: ReturnType<typeof staffRun>, method: string, path: string | RegExp) {
  return run.stack.api.server.log
    .filter((r: { method: string; path: string }) => r.method === method && (typeof path === "string" ? r.path === path : path.test(r.path)))
    .map((r: { path: string; query: string; body: string }) => ({
      path: r.path,
      query: Object.fromEntries(new URLSearchParams(r.query)),
      body: r.body ? (JSON.parse(r.body) as unknown) : undefined,
    }));
}

/** Makes the next request matching method and path fail with a problem document. */
export function refuseNext(run: ReturnType<typeof staffRun>, method: string, path: string, status: number, code: string, detail: string): void {
  run.stack.api.server.faults.push({
    method, path, status, contentType: "application/problem+json",
    body: { type: "about:blank", title: "Refused", status, code, detail },
  });
}
