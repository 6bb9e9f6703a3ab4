// Shared pieces of the workspace settings browser tests: the people of a two-workspace company and
// their starting state, and opening a workspace page signed in as one of them.
import type { Page } from "playwright-core";
import { openPage, signIn, type AccountRun } from "./accountPages";

const PASSWORD = "a long enough password";
const person = (name: string, extra: Record<string, unknown> = {}) =>
  ({ id: `u-${name.toLowerCase()}`, email: `${name.toLowerCase()}@acme.test`, password: PASSWORD, name, ...extra });

export const PEOPLE = {
  owner: person("Olivia"),
  admin: person("Adam", { storage_bytes: 1_610_612_736, last_sign_in_at: "2024-05-01T10:00:00Z" }),
  admin2: person("Amy", { mfa_code: "123456" }),
  member: person("Mia", { last_sign_in_at: "2024-04-02T09:00:00Z" }),
  guest: person("Gus"),
  outsider: person("Otto"),
};
export type Who = keyof typeof PEOPLE;

export const WS = "w-acme";
export const WS2 = "w-beta";
export const HANDBOOK = "0f6c1d2e-3a4b-4c5d-8e6f-7a8b9c0d1e2f";

export function workspaceState(): Record<string, unknown> {
  return structuredClone({
    users: Object.values(PEOPLE),
    vaults: [
      { id: HANDBOOK, name: "Handbook", workspace_id: WS },
      { id: "personal-1", name: "Mia's notes", owner_id: PEOPLE.member.id },
    ],
    workspaces: [
      {
        id: WS, name: "Acme Inc", members: [
          { email: PEOPLE.owner.email, role: "owner" },
          { email: PEOPLE.admin.email, role: "admin" },
          { email: PEOPLE.admin2.email, role: "admin" },
          { email: PEOPLE.member.email, role: "member" },
          { email: PEOPLE.guest.email, role: "guest" },
        ],
      },
      { id: WS2, name: "Beta Labs", members: [{ email: PEOPLE.admin.email, role: "member" }, { email: PEOPLE.owner.email, role: "owner" }] },
    ],
    groups: [{ id: "g-design", workspace_id: WS, name: "Design" }],
  });
}

/** Signs in as someone and opens a workspace page at `path` (under /w/), waiting for the page. */
export async function openWorkspace(run: AccountRun, who: Who, path: string): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(run.context, run.stack.web.url + "/login");
  const target = `/w/${path}`;
  await signIn(opened.page, run.stack, PEOPLE[who], `/login?redirect=${encodeURIComponent(target)}`);
  await opened.page.waitForURL((u) => u.pathname === target.split("#")[0]);
  await opened.page.locator('[data-page="workspace-settings"]').waitFor();
  return opened;
}

/** A problem document the test server answers once for a request, as a fault. */
export function refuse(run: AccountRun, method: string, path: string, status: number, detail: string): void {
  run.stack.api.server.faults.push({
    method, path, status, contentType: "application/problem+json",
    body: { type: "about:blank", title: "Refused", status, detail },
  });
}

/** The settings menu in the sidebar. */
export const menu = (page: Page) => page.getByRole("complementary", { name: "Sidebar" }).getByRole("navigation", { name: "Settings sections" });
