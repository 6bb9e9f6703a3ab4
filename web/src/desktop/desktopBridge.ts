// The desktop layer's start: outside links go to the system opener, bare areas of a window without a
// title bar move it, and native menu items and korvel:// links are routed into the interface.
import { t } from "../lib/messages";
import { tell } from "../platform/dialogs";
import { noteSlug } from "../lib/noteSlug";
import { listen } from "../platform/bridge";
import { pickLocalVault, type LocalVault } from "../platform/commands";
import { openDesktopWorkspace, type DesktopWorkspace } from "../platform/desktopWorkspace";
import { installCli } from "../lib/installCli";
import { DRAG_REGION_ATTRIBUTE, overlayTitleBar } from "../platform/platform";
import { launchLinks, openUrl, startDragging, toggleMaximize } from "../platform/shell";
import { errorMessage } from "../lib/api";

export type LinkTarget =
  | { kind: "settings" }
  | { kind: "auth"; code: string; state: string }
  | { kind: "vault"; vaultId: string; file?: string };

const AUTH_CODE = /^kv_ah_[A-Za-z0-9_-]{20,100}$/;
const AUTH_STATE = /^[A-Za-z0-9_-]{10,64}$/;
const VAULT_ID = /^[0-9a-f-]{36}$/i;

/** Reads a korvel:// link; anything malformed is null. */
export function parseLink(text: string): LinkTarget | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== "korvel:") return null;
  const what = url.host || url.pathname.replace(/^\/+/, "");
  const q = url.searchParams;
  if (what === "settings") return { kind: "settings" };
  if (what === "auth") {
    const code = q.get("code") ?? "";
    const state = q.get("state") ?? "";
    return AUTH_CODE.test(code) && AUTH_STATE.test(state) ? { kind: "auth", code, state } : null;
  }
  if (what === "open") {
    const vault = q.get("vault") ?? "";
    if (!VAULT_ID.test(vault)) return null;
    const file = q.get("file");
    return file ? { kind: "vault", vaultId: vault, file } : { kind: "vault", vaultId: vault };
  }
  return null;
}

/** The address a vault link opens: the vault workspace at the file's note slug. */
export function vaultAddress(vaultId: string, file?: string): string {
  const base = `/vault/${encodeURIComponent(vaultId)}`;
  return file ? `${base}/${noteSlug(file).split("/").map(encodeURIComponent).join("/")}` : base;
}

/** The address of a local vault's workspace. */
export const localVaultAddress = (id: string) => `/local/${encodeURIComponent(id)}`;

// ---- actions ----

/** What menu items and links act on; the defaults are the real ones, tests hand in their own. */
export interface BridgeHost {
  navigate: (to: string) => void;
  pickVault: () => Promise<LocalVault | null>;
  checkUpdates: () => Promise<void>;
  installCli: () => Promise<void>;
  finishSignIn: (code: string, state: string) => Promise<boolean>;
  tell: (message: string) => Promise<void>;
  workspace: () => DesktopWorkspace | null;
}

export function defaultHost(navigate: (to: string) => void): BridgeHost {
  return {
    navigate,
    pickVault: pickLocalVault,
    checkUpdates: async () => (await import("./updates")).checkForUpdates(true),
    installCli,
    finishSignIn: async (code, state) => (await import("../lib/browserSignIn")).finishBrowserSignIn(code, state),
    tell,
    workspace: openDesktopWorkspace,
  };
}

/** Menu items that run a command of the open workspace, by the command's id. */
export const WORKSPACE_COMMANDS: ReadonlySet<string> = new Set(["new-note", "daily-note", "search", "command-palette", "quick-switcher", "graph-view", "import"]);

export async function routeMenu(id: string, host: BridgeHost): Promise<void> {
  if (id === "settings") host.navigate("/settings");
  else if (id === "open-vault") {
    const vault = await host.pickVault();
    if (vault) host.navigate(localVaultAddress(vault.id));
  } else if (id === "check-updates") await host.checkUpdates();
  else if (id === "install-cli") await host.installCli();
  else if (WORKSPACE_COMMANDS.has(id)) {
    const open = host.workspace();
    if (!open) {
      host.navigate("/");
      return;
    }
    const command = open.command(id);
    if (command && (command.available?.() ?? true)) command.run();
  }
}

export async function openLink(text: string, host: BridgeHost): Promise<void> {
  const target = parseLink(text);
  if (!target) return;
  if (target.kind === "settings") host.navigate("/settings");
  else if (target.kind === "vault") host.navigate(vaultAddress(target.vaultId, target.file));
  else {
    try {
      if (await host.finishSignIn(target.code, target.state)) host.navigate("/");
    } catch (error) {
      await host.tell(t("notices.desktop.signInFailed", { error: errorMessage(error) }));
    }
  }
}

// ---- the page ----

/** Outside https and mail links open in the system's programs, not in the window. */
export function installLinkInterceptor(doc: Document = document): void {
  doc.addEventListener(
    "click",
    (e) => {
      if (e.defaultPrevented || e.button !== 0) return;
      const link = (e.target as Element | null)?.closest?.("a[href]") as HTMLAnchorElement | null;
      if (!link) return;
      let url: URL;
      try {
        url = new URL(link.getAttribute("href")!, doc.baseURI);
      } catch {
        return;
      }
      if ((url.protocol === "https:" || url.protocol === "mailto:") && url.origin !== doc.defaultView?.location.origin) {
        e.preventDefault();
        void openUrl(url.href).catch(() => undefined);
      }
    },
    true,
  );
}

/**
 * A press on the bare area of a marked element moves the window, a double press zooms it. Presses on
 * the element's buttons and links land on those, not on the marked element, and keep working.
 */
export function installDragRegions(doc: Document = document): void {
  doc.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
    e.preventDefault();
    void (e.detail === 2 ? toggleMaximize() : startDragging()).catch(() => undefined);
  });
}

let started = false;

/** Starts the desktop layer once per page (never in the about window). */
export async function startDesktopBridge(navigate: (to: string) => void, host: BridgeHost = defaultHost(navigate)): Promise<void> {
  if (started) return;
  started = true;
  installLinkInterceptor();
  if (overlayTitleBar()) installDragRegions();
  const quietly = (work: Promise<void>) => void work.catch(() => undefined);
  listen<string>("korvel://menu", (id) => quietly(routeMenu(String(id), host)));
  listen<unknown>("korvel://deep-link", (links) =>
    quietly(
      (async () => {
        for (const link of Array.isArray(links) ? links : []) await openLink(String(link), host);
      })(),
    ),
  );
  let launch: unknown = null;
  try {
    launch = await launchLinks();
  } catch {
    launch = null;
  }
  for (const link of Array.isArray(launch) ? launch : []) await openLink(String(link), host).catch(() => undefined);
  quietly(import("./updates").then((m) => m.startUpdateChecks()));
  quietly(import("./accountFolders").then((m) => m.startAccountFolders()));
  quietly(import("./notifications").then((m) => m.startDesktopNotifications()));
}
