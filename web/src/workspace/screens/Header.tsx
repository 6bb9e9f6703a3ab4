// The line above the panes: where the note lies, the sync status, the quick switcher and command
// palette, sharing, the note's menu and the right sidebar's toggle.
import { Fragment, useEffect, useState } from "react";
import { Link, useRouterState } from "@tanstack/react-router";
import { dirname, noteTitle } from "@korvel/core";
import { Button, Icon, IconButton, Kbd, Menu, MenuCheckboxItem, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from "@korvel/ui";
import { dragRegion } from "../../components/WindowDragStrip";
import { plural, t } from "../../lib/messages";
import { preferences, setPreference } from "../../lib/preferences";
import { useStore } from "../../lib/store";
import { hasDialog } from "../WorkspaceDialogs";
import { mod } from "../commands";
import { useLayout, useVaultState, useWorkspace } from "../context";
import * as L from "../layout";
import { useCloudVault } from "./cloud";
import { syncRefusal } from "./openingFailure";
import type { VaultListRoute } from "./VaultSwitcher";

/** A sync shorter than this never shows "Syncing…". */
export const SYNCING_SHOWN_AFTER_MS = 1_000;

type SyncLook = "signedOut" | "offline" | "syncing" | "synced";

/** What the sync status shows; a sync that ends within a second never changes it. */
export function useSyncLook(): SyncLook {
  const signedOut = useVaultState((s) => s.signedOut);
  const offline = useVaultState((s) => s.offline);
  const syncing = useVaultState((s) => s.syncing);
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    setSlow(false);
    if (!syncing) return;
    const timer = setTimeout(() => setSlow(true), SYNCING_SHOWN_AFTER_MS);
    return () => clearTimeout(timer);
  }, [syncing]);
  if (signedOut) return "signedOut";
  if (offline) return "offline";
  return syncing && slow ? "syncing" : "synced";
}

/** Names shown in the sync status's tooltip; the count tells of the rest. */
const NOT_SYNCED_NAMES_SHOWN = 3;

/** Why some local files never reach the server, with the first few names; null when none. */
function notSyncedText(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  const shown = names.slice(0, NOT_SYNCED_NAMES_SHOWN).join(", ") + (names.length > NOT_SYNCED_NAMES_SHOWN ? ", …" : "");
  return plural(names.length, "panels.workspace.notSynced.one", "panels.workspace.notSynced.other", { names: shown });
}

/** Text that did not reach the disk comes before anything the sync has to say, until a save goes through. */
function SaveFailureStatus({ error }: { error: unknown }) {
  const text = t("panels.workspace.notSaved", { reason: useWorkspace().saveFailureText(error) });
  return (
    <div role="status" className="kv-sync kv-sync--unsaved" title={`${text}\n${t("panels.workspace.notSavedHint")}`}>
      <Icon name="alert" />
      <span className="kv-sync__text">{text}</span>
    </div>
  );
}

function SyncStatus() {
  const saveFailure = useVaultState((s) => s.saveFailure);
  const remote = useWorkspace().remote;
  if (saveFailure !== null) return <SaveFailureStatus error={saveFailure.error} />;
  // A vault without a server never syncs: it makes no claim of it.
  if (!remote) {
    return (
      <div role="status" className="kv-sync" title={t("panels.workspace.localOnlyHint")}>
        <Icon name="drive" />
        <span className="kv-sync__text">{t("panels.workspace.localOnly")}</span>
      </div>
    );
  }
  return <ServerSyncStatus />;
}

function ServerSyncStatus() {
  const look = useSyncLook();
  const { session } = useWorkspace();
  // Each failure changes the message, so the status follows the latest one.
  useVaultState((s) => s.error);
  const refusal = look === "offline" ? syncRefusal(session.failure) : null;
  const notSynced = notSyncedText(useVaultState((s) => s.notSynced));
  const here = useRouterState({ select: (s) => s.location.href });
  if (look === "signedOut") {
    return (
      <div role="status" className="kv-sync">
        <Link to="/login" search={{ redirect: here }} className="kv-sync__link" title={t("panels.workspace.signedOutHint")}>
          <Icon name="cloudOff" />
          <span className="kv-sync__text">{t("panels.workspace.signedOut")}</span>
        </Link>
      </div>
    );
  }
  const text = refusal ?? t(look === "offline" ? "panels.workspace.offline" : look === "syncing" ? "panels.workspace.syncing" : "panels.workspace.synced");
  return (
    <div role="status" className={`kv-sync kv-sync--${look}`} title={notSynced === null ? text : `${text}\n${notSynced}`}>
      <Icon name={look === "offline" ? "cloudOff" : "cloud"} />
      <span className="kv-sync__text">{text}</span>
      {notSynced !== null && <Icon name="info" />}
    </div>
  );
}

function Breadcrumbs({ vaultName, back }: { vaultName: string; back: VaultListRoute }) {
  const note = useLayout(L.activeNote);
  const folders = note === null ? [] : dirname(note).split("/").filter(Boolean);
  return (
    <nav aria-label={t("panels.workspace.breadcrumbs")} className="kv-crumbs">
      <Link to={back} className="kv-crumbs__vault">
        {vaultName || t("panels.workspace.vault")}
      </Link>
      {folders.map((folder, i) => (
        <Fragment key={i}>
          <Icon name="chevronRight" size={12} className="kv-crumbs__sep" />
          <span className="kv-crumbs__folder">{folder}</span>
        </Fragment>
      ))}
      {note !== null && (
        <>
          <Icon name="chevronRight" size={12} className="kv-crumbs__sep" />
          <strong className="kv-crumbs__note" aria-current="page">
            {noteTitle(note)}
          </strong>
        </>
      )}
    </nav>
  );
}

function ShareButton({ path }: { path: string }) {
  const c = useWorkspace();
  const cloud = useCloudVault();
  const kind = cloud.shared ? "access" : "share";
  if (!(cloud.shared || cloud.personal) || !/\.md$/i.test(path) || !hasDialog(kind)) return null;
  return (
    <Button
      size="sm"
      variant="secondary"
      onClick={() => c.openDialog(cloud.shared ? { kind: "access", path, folder: false } : { kind: "share", path })}
    >
      <Icon name="users" />
      {t("panels.workspace.share")}
    </Button>
  );
}

function NoteMenu({ path }: { path: string }) {
  const c = useWorkspace();
  const readable = useStore(preferences).readableWidth;
  return (
    <Menu>
      <MenuTrigger asChild>
        <IconButton size="sm" icon="more" label={t("panels.workspace.noteOptions")} />
      </MenuTrigger>
      <MenuContent align="end">
        <MenuItem icon={<Icon name="copy" />} onSelect={() => void c.duplicate(path)}>
          {t("panels.workspace.duplicate")}
        </MenuItem>
        {/\.md$/i.test(path) && (
          <MenuItem icon={<Icon name="saveTemplate" />} onSelect={() => void c.saveAsTemplate(path)}>
            {t("panels.command.save-as-template")}
          </MenuItem>
        )}
        <MenuSeparator />
        <MenuCheckboxItem checked={!readable} onCheckedChange={(full) => setPreference("readableWidth", !full)}>
          {t("settings.appearance.fullWidth")}
        </MenuCheckboxItem>
      </MenuContent>
    </Menu>
  );
}

export function Header({ vaultName, back }: { vaultName: string; back: VaultListRoute }) {
  const c = useWorkspace();
  const leftOpen = useLayout((l) => l.leftOpen);
  const rightOpen = useLayout((l) => l.rightOpen);
  const file = useLayout(L.activeNote);
  return (
    <header className="kv-ws-header" {...dragRegion()}>
      {!leftOpen && (
        <IconButton size="sm" icon="panelLeft" label={t("shell.showSidebar")} onClick={() => c.layout.update((l) => L.setSides(l, { leftOpen: true }))} />
      )}
      <Breadcrumbs vaultName={vaultName} back={back} />
      <div className="kv-ws-header__end">
        <div id="kv-live-slot" />
        <SyncStatus />
        <Button size="sm" variant="ghost" aria-label={t("panels.workspace.open")} onClick={() => c.openDialog({ kind: "switcher" })}>
          {t("panels.workspace.open")}
          <Kbd>{`${mod()}O`}</Kbd>
        </Button>
        <Button size="sm" variant="ghost" aria-label={t("panels.workspace.commands")} onClick={() => c.openDialog({ kind: "palette" })}>
          {t("panels.workspace.commands")}
          <Kbd>{`${mod()}P`}</Kbd>
        </Button>
        {file !== null && <ShareButton path={file} />}
        {file !== null && <NoteMenu path={file} />}
        <IconButton
          size="sm"
          icon="panelRight"
          label={t("panels.workspace.right")}
          aria-pressed={rightOpen}
          onClick={() => c.layout.update((l) => L.setSides(l, { rightOpen: !l.rightOpen }))}
        />
      </div>
    </header>
  );
}
