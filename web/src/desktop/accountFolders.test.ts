import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { createStore } from "../lib/store";
import type { SessionState } from "../lib/session";
import type { LocalVault } from "../platform/commands";
import { PENDING_KEY, REFRESH_EVERY_MS, createAccountFolders, type AccountFolderDeps, type FolderSession } from "./accountFolders";

const user = { id: "u1", email: "ada@example.com", name: "Ada" };
const signedIn: SessionState = { status: "signedIn", user, accessToken: "at", expiresAt: 0 };
const R1 = "11111111-1111-4111-8111-111111111111";
const R2 = "22222222-2222-4222-8222-222222222222";

let n = 0;
const folder = (name: string, remoteId: string | null = null): LocalVault => ({
  id: `l${++n}`, name, path: `/home/ada/Documents/Korvel/${name}`, remoteId, managed: true,
});

interface World {
  local: LocalVault[];
  created: string[];
  failLink: boolean;
  log: string[];
  sessions: Map<string, { closes: number; syncs: number; closing?: Promise<void> }>;
  storage: Map<string, string>;
}

function setup(world: Partial<World> = {}, state: SessionState = signedIn, overrides: Partial<AccountFolderDeps> = {}) {
  const w: World = { local: [], created: [], failLink: false, log: [], sessions: new Map(), storage: new Map(), ...world };
  const queries = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const session = createStore<SessionState>(state);
  const watchers = new Map<string, () => void>();
  let made = 0;
  const deps: AccountFolderDeps = {
    queries,
    session,
    listLocal: async () => w.local.map((v) => ({ ...v })),
    mirror: async (remoteId, name) => {
      w.log.push(`mirror ${name}`);
      let f = w.local.find((v) => v.remoteId === remoteId);
      if (!f) w.local.push((f = folder(name, remoteId)));
      return f;
    },
    link: async (id, remoteId) => {
      w.log.push(`link ${id} ${remoteId}`);
      if (w.failLink) throw "Permission denied (os error 13)";
      const f = w.local.find((v) => v.id === id)!;
      f.remoteId = remoteId;
      return f;
    },
    trash: async (id) => {
      w.log.push(`trash ${id}`);
      w.local = w.local.filter((v) => v.id !== id);
    },
    createServerVault: async (name) => {
      const id = `${String(++made).padStart(8, "9")}-0000-4000-8000-000000000000`;
      w.created.push(`${name} ${id}`);
      return id;
    },
    openSession: (f): FolderSession => {
      const s = { closes: 0, syncs: 0, closing: undefined as Promise<void> | undefined };
      w.sessions.set(f.id, s);
      return {
        open: async () => void w.log.push(`open ${f.id}`),
        syncNow: async () => void s.syncs++,
        close: async () => {
          s.closes++;
          w.log.push(`close ${f.id}`);
          await s.closing;
        },
      };
    },
    watch: (id, onChange) => {
      watchers.set(id, onChange);
      return () => watchers.delete(id);
    },
    storage: { get: (k) => w.storage.get(k), set: (k, v) => void w.storage.set(k, v) },
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    ...overrides,
  };
  const folders = createAccountFolders(deps);
  return { w, queries, session, folders, watchers };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  n = 0;
});
afterEach(() => vi.useRealTimers());

describe("mirroring the account's vaults", () => {
  it("mirrors each new list once, again after a rename, never an offline one", async () => {
    const t = setup();
    t.folders.start();
    t.queries.setQueryData(["vaults"], { items: [{ id: R1, name: "Work" }], offline: true });
    await settle();
    expect(t.w.log.filter((l) => l.startsWith("mirror"))).toEqual([]);
    t.queries.setQueryData(["vaults"], { items: [{ id: R1, name: "Work" }], offline: false });
    await settle();
    t.queries.setQueryData(["vaults"], { items: [{ id: R1, name: "Work" }], offline: false });
    await settle();
    t.queries.setQueryData(["vaults"], { items: [{ id: R1, name: "Work 2025" }], offline: false });
    await settle();
    expect(t.w.log.filter((l) => l.startsWith("mirror"))).toEqual(["mirror Work", "mirror Work 2025"]);
    // The folder already linked is returned, not made again, and syncs in the background.
    expect(t.w.local).toHaveLength(1);
    expect(t.folders.runningIds()).toEqual([t.w.local[0]!.id]);
  });

  it("links local-only folders first, so mirroring makes no second folder for their new vaults", async () => {
    const recipes = folder("Recipes");
    const t = setup({ local: [recipes] });
    t.folders.start();
    t.queries.setQueryData(["vaults"], { items: [{ id: R1, name: "Work" }], offline: false });
    await settle();
    expect(t.w.created).toEqual([`Recipes 99999991-0000-4000-8000-000000000000`]);
    expect(t.w.local.find((v) => v.id === recipes.id)!.remoteId).toBe("99999991-0000-4000-8000-000000000000");
    expect(t.w.local.map((v) => v.name)).toEqual(["Recipes", "Work"]);
  });
});

describe("linking local-only folders", () => {
  it("reuses the account vault made for a folder whose link failed, on the program's next run", async () => {
    const thesis = folder("Thesis");
    const first = setup({ local: [thesis], failLink: true });
    await expect(first.folders.linkLocalOnlyVaults()).resolves.toBe(false);
    // Tried once in this run: not again.
    await expect(first.folders.linkLocalOnlyVaults()).resolves.toBe(false);
    expect(first.w.created).toHaveLength(1);

    // The next run: the same device storage, the link now works.
    const next = setup({ local: first.w.local, storage: first.w.storage, created: first.w.created });
    next.queries.setQueryData(["vaults"], { items: [{ id: "99999991-0000-4000-8000-000000000000", name: "Thesis" }], offline: false });
    await expect(next.folders.linkLocalOnlyVaults()).resolves.toBe(true);
    expect(next.w.created).toHaveLength(1);
    expect(next.w.log).toContain(`link ${thesis.id} 99999991-0000-4000-8000-000000000000`);
    expect(JSON.parse(next.w.storage.get(PENDING_KEY)!)).toEqual({});
  });

  it("makes a new account vault when the one made earlier is gone from the account", async () => {
    const thesis = folder("Thesis");
    const t = setup({ local: [thesis], storage: new Map([[PENDING_KEY, JSON.stringify({ [thesis.id]: R2 })]]) });
    t.queries.setQueryData(["vaults"], { items: [{ id: R1, name: "Work" }], offline: false });
    await t.folders.linkLocalOnlyVaults();
    expect(t.w.created).toHaveLength(1);
    expect(t.w.log).toContain(`link ${thesis.id} 99999991-0000-4000-8000-000000000000`);
  });

  it("does nothing while signed out", async () => {
    const t = setup({ local: [folder("Thesis")] }, { status: "signedOut" });
    await expect(t.folders.linkLocalOnlyVaults()).resolves.toBe(false);
    expect(t.w.created).toEqual([]);
  });
});

describe("background syncs", () => {
  it("run for linked folders not open in the window, sync on outside changes, and stop at sign-out", async () => {
    const work = folder("Work", R1);
    const loose = folder("Loose");
    const t = setup({ local: [work, loose] });
    await t.folders.refresh();
    expect(t.folders.runningIds()).toEqual([work.id]);
    t.watchers.get(work.id)!();
    expect(t.w.sessions.get(work.id)!.syncs).toBe(1);
    t.session.set({ status: "signedOut" });
    await t.folders.refresh();
    expect(t.folders.runningIds()).toEqual([]);
    expect(t.watchers.size).toBe(0);
  });

  it("hands a folder to the window only once its background sync has closed, and takes it back after", async () => {
    const work = folder("Work", R1);
    const t = setup({ local: [work] });
    await t.folders.refresh();
    let release!: () => void;
    t.w.sessions.get(work.id)!.closing = new Promise<void>((r) => (release = r));
    let handedOver = false;
    const opening = t.folders.setOpenInWindow(work.id, true).then(() => (handedOver = true));
    await settle();
    expect(handedOver).toBe(false);
    await t.folders.refresh();
    expect(t.folders.runningIds()).toEqual([]);
    release();
    await opening;
    await t.folders.setOpenInWindow(work.id, false);
    expect(t.folders.runningIds()).toEqual([work.id]);
  });

  it("takes a folder back only when the window's closing session has closed, also when the window opened it again meanwhile", async () => {
    const work = folder("Work", R1);
    const t = setup({ local: [work] });
    await t.folders.setOpenInWindow(work.id, true);
    let release!: () => void;
    const closing = new Promise<void>((r) => (release = r));
    const handedBack = t.folders.setOpenInWindow(work.id, false, closing);
    await vi.advanceTimersByTimeAsync(10_000);
    await t.folders.refresh();
    expect(t.folders.runningIds()).toEqual([]);
    // The window opens the folder again before the old session has finished.
    await t.folders.setOpenInWindow(work.id, true);
    release();
    await handedBack;
    expect(t.folders.runningIds()).toEqual([]);
    await t.folders.setOpenInWindow(work.id, false);
    expect(t.folders.runningIds()).toEqual([work.id]);
  });

  it("refreshes every five minutes", async () => {
    const t = setup();
    t.folders.start();
    await settle();
    t.w.local.push(folder("Work", R1));
    await vi.advanceTimersByTimeAsync(REFRESH_EVERY_MS);
    expect(t.folders.runningIds()).toHaveLength(1);
  });
});

describe("trashAccountFolder", () => {
  it("never syncs a deleted vault's folder again, waits for the window to let go, then trashes it", async () => {
    const work = folder("Work", R1);
    const t = setup({ local: [work] });
    await t.folders.setOpenInWindow(work.id, true);
    const leave = vi.fn(async () => {
      // The closing workspace hands the folder back a little later.
      setTimeout(() => void t.folders.setOpenInWindow(work.id, false), 250);
    });
    const trashing = t.folders.trashAccountFolder(R1, leave);
    await vi.advanceTimersByTimeAsync(300);
    // The window gave it back, but the deletion is under way: no sync starts for it.
    expect(t.folders.runningIds()).toEqual([]);
    await trashing;
    expect(leave).toHaveBeenCalledWith(work.id);
    expect(t.w.log.at(-1)).toBe(`trash ${work.id}`);
    expect(t.w.local).toEqual([]);
  });

  it("trashes the folder only after the window's session has closed, however long its last sync takes", async () => {
    const work = folder("Work", R1);
    const t = setup({ local: [work] });
    await t.folders.setOpenInWindow(work.id, true);
    let release!: () => void;
    const closing = new Promise<void>((r) => (release = r));
    const trashing = t.folders.trashAccountFolder(R1, async (id) => void t.folders.setOpenInWindow(id, false, closing));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.w.log).not.toContain(`trash ${work.id}`);
    release();
    await trashing;
    expect(t.w.log.at(-1)).toBe(`trash ${work.id}`);
  });

  it("passes the program's refusal on to the caller", async () => {
    const refusal = "Only vaults in Documents › Korvel can be moved to the Trash.";
    const t = setup({ local: [folder("Work", R1)] }, signedIn, {
      trash: async () => {
        throw refusal;
      },
    });
    await expect(t.folders.trashAccountFolder(R1, async () => undefined)).rejects.toBe(refusal);
  });
});
