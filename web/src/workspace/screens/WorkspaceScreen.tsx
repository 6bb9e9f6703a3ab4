// The screen of one open vault once its controller exists: the first-sync or loading screen while
// the vault opens, then the application frame with the vault's sidebar, the header, the panes, the
// note details and the dialogs. The address and the window title follow the active note.
import { useEffect, useRef, useState, type ComponentType } from "react";
import { Link, useRouterState } from "@tanstack/react-router";
import { noteTitle } from "@korvel/core";
import { Button, Icon, Spinner } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { AppShell } from "../../components/frame";
import { useWindowTitle } from "../../components/useWindowTitle";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { isDesktop } from "../../platform/platform";
import { setCloseQuestion } from "../../platform/shell";
import { noteFromSlug, noteSlug } from "../../lib/noteSlug";
import { WorkspaceDialogs } from "../WorkspaceDialogs";
import { installShortcuts } from "../commands";
import type { WorkspaceController } from "../controller";
import { WorkspaceContext, useLayout, useUi, useVaultState, useWorkspace } from "../context";
import * as L from "../layout";
import { useHistoryPrefetch } from "../live/prefetch";
import { usePreloadGraph } from "./GraphPanelView";
import { Header } from "./Header";
import { McpSetupContext, type McpSetupProps } from "./McpDialog";
import { Panes } from "./PaneView";
import { openingFailure } from "./openingFailure";
import { onRegionKey } from "./regions";
import { RightSidebar, VaultSidebar } from "./Sidebars";
import { SidebarFooter } from "./SidebarFooter";
import { VaultSwitcher, type VaultListRoute } from "./VaultSwitcher";
import type { CurrentVault } from "./switcherGroups";
import "./screens.css";

export interface WorkspaceScreenProps {
  controller: WorkspaceController;
  /** The vault's name; empty while it is not known. */
  vaultName: string;
  current: CurrentVault;
  back: VaultListRoute;
  /** The note the address names when the vault opens (a slug, or an older full path). */
  slug: string;
  /** Puts the active note's slug in the address, replacing the entry. */
  showSlug: (slug: string) => void;
  /** Names the route's page for tests while the vault opens. */
  page: string;
  /** Offered when the vault cannot open: a folder opened from elsewhere can leave the list. */
  remove?: RemoveFromList;
  /** The vault's MCP set-up, shown in the "MCP (connect AI tools)" dialog. */
  mcpSetup: ComponentType<McpSetupProps>;
}

/** The slug of the active note, "" for none or a special tab. */
const activeSlug = (l: L.Layout): string => {
  const path = L.activeNote(l);
  return path === null ? "" : noteSlug(path);
};

/**
 * Once the vault is ready: opens the note the address names (only then, not on later address
 * changes), then keeps the address on the active note.
 */
function useNoteAddress(c: WorkspaceController, ready: boolean, slug: string, showSlug: (slug: string) => void): void {
  const first = useRef(slug);
  const show = useRef(showSlug);
  show.current = showSlug;
  useEffect(() => {
    if (!ready) return;
    const named = noteFromSlug(first.current, c.session.store.get().paths);
    if (named !== undefined) c.open(named);
    let shown = first.current;
    const follow = (l: L.Layout) => {
      const next = activeSlug(l);
      if (next === shown) return;
      shown = next;
      show.current(next);
    };
    follow(c.layout.get());
    return c.layout.subscribe(follow);
  }, [c, ready]);
}

/**
 * Closing the window or leaving the page while typed text has not reached the storage asks first:
 * the desktop window asks the workspace before it closes, a browser asks before the page unloads.
 */
function useUnsavedGuard(c: WorkspaceController): void {
  useEffect(() => {
    if (!isDesktop) return;
    setCloseQuestion(() => c.mayCloseWindow());
    return () => setCloseQuestion(null);
  }, [c]);
  useEffect(() => {
    const guard = (e: BeforeUnloadEvent) => {
      if (!c.session.hasUnsaved()) return;
      e.preventDefault();
      // Older engines ask only when a return value is set.
      e.returnValue = "";
    };
    window.addEventListener("beforeunload", guard);
    return () => window.removeEventListener("beforeunload", guard);
  }, [c]);
}

function Opening({ page, synced, name }: { page: string; synced: boolean; name: string }) {
  if (!synced) {
    return (
      <main className="kv-opening" aria-busy="true" data-page={page}>
        <Spinner size="md" />
        <p>{t("panels.workspace.loading")}</p>
      </main>
    );
  }
  return (
    <main className="kv-opening" aria-busy="true" data-page={page}>
      <div className="kv-opening__ring" aria-hidden="true">
        <Icon name="cloud" size={28} />
      </div>
      <h1 className="kv-opening__title">{name ? t("panels.workspace.firstSync", { name }) : t("panels.workspace.firstSyncVault")}</h1>
      <p>{t("panels.workspace.firstSyncHint")}</p>
    </main>
  );
}

/** Takes a folder vault off this computer's list, for a folder that is gone or cannot be read. */
export interface RemoveFromList {
  name: string;
  run: () => Promise<void>;
}

function RemoveButton({ remove }: { remove: RemoveFromList }) {
  const [state, setState] = useState<{ busy: boolean; error: string | null }>({ busy: false, error: null });
  const run = () => {
    setState({ busy: true, error: null });
    remove.run().catch((error: unknown) => setState({ busy: false, error: errorMessage(error) }));
  };
  return (
    <>
      {state.error && <FormAlert tone="error">{state.error}</FormAlert>}
      <Button variant="secondary" size="sm" loading={state.busy} aria-label={t("localVaults.removeFromList", { name: remove.name })} onClick={run}>
        {t("localVaults.remove")}
      </Button>
    </>
  );
}

/**
 * The vault could not open: its first sync failed with nothing here to show yet, or its folder
 * cannot be read. Says why, in the words of whoever refused, with the ways out. A sync that
 * succeeds later (the session keeps trying) shows the workspace.
 */
function OpeningFailed({ page, name, back, remove }: { page: string; name: string; back: VaultListRoute; remove?: RemoveFromList }) {
  const c = useWorkspace();
  // Each failure changes the message, so the screen follows the latest one.
  useVaultState((s) => s.error);
  const failure = openingFailure(c.session.failure, (text) => c.openFailureText(text));
  const here = useRouterState({ select: (s) => s.location.href });
  return (
    <main className="kv-opening" data-page={page}>
      <Icon name="cloudOff" size={28} />
      <h1 className="kv-opening__title">{name || t("panels.workspace.vault")}</h1>
      {failure.kind === "signedOut" ? (
        <>
          <FormAlert tone="info">{t("panels.workspace.signedOutHint")}</FormAlert>
          <Link to="/login" search={{ redirect: here }} className="kv-link">
            {t("panels.workspace.signedOut")}
          </Link>
        </>
      ) : (
        <FormAlert tone={failure.kind === "offline" ? "info" : "error"}>
          {failure.kind === "offline" ? t("panels.workspace.offline") : failure.text}
        </FormAlert>
      )}
      <div className="kv-opening__ways">
        <Link to={back} className="kv-link">
          {back === "/local" ? t("panels.workspace.backToLocal") : t("panels.workspace.backToVaults")}
        </Link>
        {remove && <RemoveButton remove={remove} />}
      </div>
    </main>
  );
}

function Notice() {
  const notice = useUi((u) => u.notice);
  return (
    <div role="status" className="kv-notice" data-shown={notice !== null || undefined}>
      {notice}
    </div>
  );
}

function Screen({ vaultName, current, back, slug, showSlug, page, remove }: Omit<WorkspaceScreenProps, "controller" | "mcpSetup">) {
  const c = useWorkspace();
  const status = useVaultState((s) => s.status);
  const leftOpen = useLayout((l) => l.leftOpen);
  const rightOpen = useLayout((l) => l.rightOpen);
  const activeTitle = useLayout((l) => {
    const path = L.activeNote(l);
    return path === null ? null : noteTitle(path);
  });
  const ready = status === "ready";

  useWindowTitle(activeTitle ?? (vaultName || t("panels.workspace.vault")));
  useEffect(() => installShortcuts(window, c, (e) => onRegionKey(c, e)), [c]);
  useNoteAddress(c, ready, slug, showSlug);
  useUnsavedGuard(c);
  useHistoryPrefetch(ready);
  usePreloadGraph(ready);

  if (status === "error") return <OpeningFailed page={page} name={vaultName} back={back} remove={remove} />;
  if (status !== "ready") return <Opening page={page} synced={c.remote} name={vaultName} />;

  return (
    <AppShell
      sidebar={<VaultSidebar vaultName={vaultName} />}
      sidebarOpen={leftOpen}
      onCollapse={() => c.layout.update((l) => L.setSides(l, { leftOpen: false }))}
      footerAction={<SidebarFooter />}
      footerStart={<VaultSwitcher current={current} title={vaultName} back={back} />}
    >
      <div className="kv-workspace">
        <Header vaultName={vaultName} back={back} />
        <div className="kv-workspace__body">
          <Panes />
          {rightOpen && <RightSidebar />}
        </div>
        <Notice />
      </div>
      <WorkspaceDialogs />
    </AppShell>
  );
}

export function WorkspaceScreen({ controller, mcpSetup, ...rest }: WorkspaceScreenProps) {
  return (
    <WorkspaceContext.Provider value={controller}>
      <McpSetupContext.Provider value={mcpSetup}>
        <Screen {...rest} />
      </McpSetupContext.Provider>
    </WorkspaceContext.Provider>
  );
}
