// The desktop layer's start: outside links go to the system opener, native menu items and korvel://
// links are routed into the interface.
import { invoke, listen } from "./bridge";
import { pickLocalVault } from "./commands";
import { noteSlug } from "../lib/noteSlug";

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

export interface BridgeHost {
  navigate: (to: string) => void;
  /** Runs a workspace command when a workspace is open; false when none is. */
  runWorkspaceCommand?: (id: string) => boolean;
  finishSignIn?: (code: string, state: string) => Promise<boolean>;
  onSignInFailed?: (error: unknown) => void;
  checkUpdates?: () => void;
  installCli?: () => void;
}

const WORKSPACE_COMMANDS = new Set(["new-note", "daily-note", "search", "command-palette", "quick-switcher", "graph-view", "import"]);

export async function routeMenu(id: string, host: BridgeHost): Promise<void> {
  if (id === "settings") host.navigate("/settings");
  else if (id === "open-vault") {
    const vault = await pickLocalVault();
    if (vault) host.navigate(`/local/${encodeURIComponent(vault.id)}`);
  } else if (id === "check-updates") host.checkUpdates?.();
  else if (id === "install-cli") host.installCli?.();
  else if (WORKSPACE_COMMANDS.has(id)) {
    if (!host.runWorkspaceCommand?.(id)) host.navigate("/");
  }
}

export async function openLink(text: string, host: BridgeHost): Promise<void> {
  const target = parseLink(text);
  if (!target) return;
  if (target.kind === "settings") host.navigate("/settings");
  else if (target.kind === "vault") host.navigate(vaultAddress(target.vaultId, target.file));
  else if (host.finishSignIn) {
    try {
      if (await host.finishSignIn(target.code, target.state)) host.navigate("/");
    } catch (error) {
      host.onSignInFailed?.(error);
    }
  }
}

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
        void invoke("plugin:opener|open_url", { url: url.href }).catch(() => undefined);
      }
    },
    true,
  );
}

let started = false;

export async function startDesktopBridge(host: BridgeHost): Promise<void> {
  if (started) return;
  started = true;
  installLinkInterceptor();
  listen<string>("korvel://menu", (id) => void routeMenu(id, host).catch(() => undefined));
  listen<string[]>("korvel://deep-link", (links) => {
    void (async () => {
      for (const link of Array.isArray(links) ? links : []) await openLink(String(link), host);
    })();
  });
  let launch: unknown = null;
  try {
    launch = await invoke("plugin:deep-link|get_current");
  } catch {
    launch = null;
  }
  for (const link of Array.isArray(launch) ? launch : []) await openLink(String(link), host);
}
