// A stand-in for the desktop program's native side, for browser tests of the desktop layer's pages:
// the vault registry, the settings file, the MCP service, the credential store and the shell's
// dialogs, kept in one object that a test arranges and inspects.
import type { Page } from "playwright-core";
import { installNativeFake, watchErrors, type NativeCall } from "./harness";

export interface FakeVault {
  id: string;
  name: string;
  path: string;
  remoteId: string | null;
  managed: boolean;
}

export const ROOT = "/home/ada/Documents/Korvel";

export function defaultSettings() {
  return {
    trayIcon: true,
    keepRunning: true,
    autoUpdate: true,
    mcp: { enabled: false, port: 7373, readOnly: false, excludedVaults: [] as string[], vaultPorts: {} as Record<string, number> },
    notifications: { comment: true, share: true, mention: true, resolved: true },
    openAtLogin: false,
  };
}

export type Settings = ReturnType<typeof defaultSettings>;

/** A vault folder's files: path to bytes and modification time. */
export type FakeFolder = Map<string, { bytes: Uint8Array; mtimeMs: number }>;

export interface Native {
  vaults: FakeVault[];
  /** Folders with files, by vault id; a vault without one is an empty folder whose state is not kept. */
  folders: Record<string, FakeFolder>;
  /** Saved sync states, by vault id. */
  states: Record<string, string>;
  /** Vault ids being watched, one entry per watch. */
  watching: string[];
  /** Vault ids whose folders went to the Trash. */
  trashed: string[];
  settings: Settings;
  running: boolean;
  statusError: string | null;
  token: string;
  secret: string | null;
  update: { version: string } | null;
  updateError: string | null;
  /** Whether this copy was installed with the install script, and so installs its updates. */
  canInstall: boolean;
  /** The install answers once this settles (when set), with this refusal (when set). */
  installGate: Promise<void> | null;
  installError: string | null;
  restarts: number;
  picked: FakeVault | null;
  /** Answers of the next message boxes ("Yes", "No", "Ok"); "Ok" when none is queued. */
  answers: string[];
  /** Whether the system lets the program show notifications, and what it answers when asked. */
  notificationsAllowed: boolean;
  permissionAnswer: string;
  dialogs: string[];
  opened: string[];
  /** A refusal for the next call of a command. */
  refuse: Record<string, string>;
  /** A refusal for every call of a command. */
  broken: Record<string, string>;
  calls: NativeCall[];
}

let next = 1;
export const uuid = () => `00000000-0000-4000-8000-${String(next++).padStart(12, "0")}`;

export function vault(name: string, managed = true, remoteId: string | null = null): FakeVault {
  return { id: uuid(), name, path: managed ? `${ROOT}/${name}` : `/home/ada/Elsewhere/${name}`, remoteId, managed };
}

const status = (n: Native) => ({
  running: n.running,
  port: n.settings.mcp.port,
  vaultPorts: n.running ? Object.fromEntries(n.vaults.filter((v) => !n.settings.mcp.excludedVaults.includes(v.id)).map((v, i) => [v.id, n.settings.mcp.port + 1 + i])) : {},
  token: n.token,
  error: n.settings.mcp.enabled ? n.statusError : null,
});

/** Installs the fake in the page; every command the pages use is answered from `n`. */
export async function installNative(page: Page, arrange: Partial<Native> = {}): Promise<Native> {
  const n: Native = {
    vaults: [],
    folders: {},
    states: {},
    watching: [],
    trashed: [],
    settings: defaultSettings(),
    running: false,
    statusError: null,
    token: "kv_local_" + "0123456789abcdef".repeat(4),
    secret: null,
    update: null,
    updateError: null,
    canInstall: false,
    installGate: null,
    installError: null,
    restarts: 0,
    picked: null,
    answers: [],
    notificationsAllowed: true,
    permissionAnswer: "granted",
    dialogs: [],
    opened: [],
    refuse: {},
    broken: {},
    calls: [],
    ...arrange,
  };
  // What each vault's folder is (its device and inode in the program): the same while files come and
  // go, another once a new folder is put in its place.
  const identities = new Map<string, { folder: FakeFolder | undefined; identity: string }>();
  let identity = 0;
  n.calls = await installNativeFake(page, (command, args, raw) => {
    const a = (args ?? {}) as Record<string, unknown>;
    const refusal = n.refuse[command] ?? n.broken[command];
    if (refusal !== undefined) {
      delete n.refuse[command];
      throw refusal;
    }
    switch (command) {
      case "secret_get":
        return n.secret;
      case "secret_set":
        n.secret = String(a.value);
        return null;
      case "secret_delete":
        n.secret = null;
        return null;
      case "local_vaults_list":
        return n.vaults;
      case "local_vaults_root":
        return ROOT;
      case "local_vaults_reveal":
        return null;
      case "local_vault_create": {
        const created = vault(String(a.name).trim());
        n.vaults.push(created);
        return created;
      }
      case "local_vault_pick":
        if (n.picked && !n.vaults.some((v) => v.id === n.picked!.id)) n.vaults.push(n.picked);
        return n.picked;
      case "local_vault_forget":
        n.vaults = n.vaults.filter((v) => v.id !== a.id);
        return null;
      case "local_vault_trash":
        n.trashed.push(String(a.id));
        n.vaults = n.vaults.filter((v) => v.id !== a.id);
        return null;
      case "local_vault_link": {
        const linked = n.vaults.find((v) => v.id === a.id)!;
        linked.remoteId = (a.remoteId as string | null) ?? null;
        return linked;
      }
      case "local_vault_mirror": {
        let mirrored = n.vaults.find((v) => v.remoteId === a.remoteId);
        if (!mirrored) {
          mirrored = { ...vault(String(a.name)), remoteId: String(a.remoteId) };
          n.vaults.push(mirrored);
        }
        return mirrored;
      }
      // A folder with files answers from them; any other is an empty folder whose state is not kept.
      case "vault_fs_list": {
        const folder = n.folders[String(a.id)];
        return folder ? [...folder].map(([name, f]) => ({ name, size: f.bytes.length, mtimeMs: f.mtimeMs })) : [];
      }
      case "vault_fs_read": {
        const file = n.folders[String(a.id)]?.get(String(a.name));
        if (!file) throw "No such file or directory (os error 2)";
        return file.bytes;
      }
      case "vault_fs_write": {
        const folder = (n.folders[raw!.headers["x-vault"]!] ??= new Map());
        folder.set(raw!.headers["x-name"]!, { bytes: raw!.bytes, mtimeMs: Date.now() });
        return null;
      }
      case "vault_fs_remove":
        n.folders[String(a.id)]?.delete(String(a.name));
        return null;
      case "vault_fs_rename": {
        const folder = n.folders[String(a.id)];
        const file = folder?.get(String(a.from));
        if (!folder || !file) throw "No such file or directory (os error 2)";
        folder.delete(String(a.from));
        folder.set(String(a.to), { ...file, mtimeMs: Date.now() });
        return null;
      }
      case "vault_fs_identity": {
        const folder = n.folders[String(a.id)];
        const known = identities.get(String(a.id));
        // The first file written makes the folder's files here; it is the same folder.
        if (known && (known.folder === undefined || known.folder === folder)) known.folder = folder;
        else identities.set(String(a.id), { folder, identity: `folder:${++identity}` });
        return identities.get(String(a.id))!.identity;
      }
      case "vault_state_load":
        return n.states[String(a.id)] ?? null;
      case "vault_state_save":
        if (n.folders[String(a.id)]) n.states[String(a.id)] = String(a.state);
        return null;
      case "vault_watch":
        n.watching.push(String(a.id));
        return null;
      case "vault_unwatch": {
        const at = n.watching.indexOf(String(a.id));
        if (at >= 0) n.watching.splice(at, 1);
        return null;
      }
      case "index_sync":
        return { indexed: n.folders[String(a.id)]?.size ?? 0, removed: 0, total: n.folders[String(a.id)]?.size ?? 0, ms: 1 };
      case "index_search":
        return searchFolder(n.folders[String(a.id)], String(a.query), Number(a.limit));
      case "app_settings_get":
        return n.settings;
      case "app_settings_set": {
        const next = a.settings as Settings;
        if (next.mcp.port < 1024) throw "choose a port from 1024 to 65535";
        n.settings = next;
        n.running = next.mcp.enabled && n.statusError === null;
        return n.settings;
      }
      case "mcp_status":
        return status(n);
      case "mcp_new_token":
        n.token = "kv_local_" + "fedcba9876543210".repeat(4);
        return status(n);
      case "cli_path":
        return "/opt/korvel/korvel";
      case "cli_install":
        return "Installed. After your next login, terminals find the command; check it with:\n\nkorvel --version";
      case "about_info":
        return { version: "0.1.35", build: "abc1234", os: "Linux", osVersion: "6.1.0-18-amd64", arch: "x86_64", webview: "2.44.0" };
      case "plugin:app|version":
        return "0.1.35";
      case "plugin:updater|check":
        if (n.updateError) throw n.updateError;
        return n.update && { ...n.update, currentVersion: "0.1.35", date: null, body: null };
      case "plugin:updater|can_install":
        return {
          canInstall: n.canInstall,
          reason: n.canInstall ? null : "this copy of Korvel runs from /src/build/main/bin, not from a folder the install script made, so it cannot replace itself",
        };
      case "plugin:updater|download_and_install":
        return (async () => {
          await n.installGate;
          if (n.installError) throw n.installError;
          return null;
        })();
      case "plugin:process|restart":
        n.restarts += 1;
        return null;
      case "plugin:dialog|message":
        n.dialogs.push(String(a.message));
        return n.answers.shift() ?? "Ok";
      case "plugin:opener|open_url":
        n.opened.push(String(a.url));
        return null;
      case "plugin:deep-link|get_current":
      case "plugin:window|set_theme":
      case "plugin:window|set_title":
        return null;
      case "plugin:notification|is_permission_granted":
        return n.notificationsAllowed;
      case "plugin:notification|request_permission":
        n.notificationsAllowed = n.permissionAnswer === "granted";
        return n.permissionAnswer;
      case "plugin:notification|notify":
        return null;
      default:
        throw `Command ${command} not found`;
    }
  });
  return n;
}

/** Text of a fake folder's file. */
export function fileText(folder: FakeFolder | undefined, name: string): string | undefined {
  const file = folder?.get(name);
  return file && new TextDecoder().decode(file.bytes);
}

/** A folder of text files, as a test lays one down. */
export function folderOf(files: Record<string, string>): FakeFolder {
  return new Map(Object.entries(files).map(([name, text]) => [name, { bytes: new TextEncoder().encode(text), mtimeMs: 1_700_000_000_000 }]));
}

/**
 * The note index's answer, as far as a fake can give it: notes whose text holds every word of the
 * query, with the first line holding the first word as the snippet.
 */
function searchFolder(folder: FakeFolder | undefined, query: string, limit: number) {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const hits = [];
  for (const [path, file] of folder ?? []) {
    if (!path.toLowerCase().endsWith(".md")) continue;
    const text = new TextDecoder().decode(file.bytes);
    if (!words.every((w) => text.toLowerCase().includes(w))) continue;
    const lines = text.split("\n");
    const at = Math.max(0, lines.findIndex((l) => l.toLowerCase().includes(words[0] ?? "")));
    hits.push({ path, title: path.replace(/\.md$/i, ""), score: -1, snippet: lines[at]!.trim(), line: at + 1 });
  }
  return hits.slice(0, limit);
}

export interface OpenedDesktop {
  page: Page;
  native: Native;
  errors: string[];
}

/**
 * Opens the desktop build served at `site` on a hash address, in a page whose errors are watched and
 * whose native side is the fake arranged here; `before` runs once the fake is in, before the load.
 */
export async function openDesktop(
  page: Page,
  site: string,
  hash: string,
  arrange: Partial<Native> = {},
  before?: (page: Page) => Promise<unknown>,
): Promise<OpenedDesktop> {
  const errors = watchErrors(page);
  const native = await installNative(page, arrange);
  await before?.(page);
  await page.goto(site + "/index.html" + hash);
  return { page, native, errors };
}

/** Sends an event to the page the way the desktop program does. */
export function emitToPage(page: Page, event: string, payload: unknown): Promise<void> {
  return page.evaluate(
    ([e, p]) => void window.dispatchEvent(new CustomEvent("korvel-event", { detail: { event: e, payload: p } })),
    [event, payload] as const,
  );
}

/** Waits until a condition on the fake holds (the page answers asynchronously). */
export async function until(check: () => boolean, what: string, timeoutMs = 10_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
