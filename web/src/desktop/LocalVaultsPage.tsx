// The vaults that are folders on this computer: open one, make one, open another folder as a vault,
// take one off the list, and choose the account vault a folder syncs with.
import { useEffect, useId } from "react";
import { Link } from "@tanstack/react-router";
import { Button } from "@korvel/ui";
import { Failure } from "../components/boxes";
import { Logo } from "../components/frame/Logo";
import { Select } from "../components/Select";
import { dragRegion } from "../components/WindowDragStrip";
import { t } from "../lib/messages";
import type { Vault } from "@korvel/sync";
import type { LocalVault } from "../platform/commands";
import { isNotFound, systemReason } from "../platform/nativeVault";
import { desktopSystem, isDesktop } from "../platform/platform";
import { NEW_SERVER_VAULT, useLocalVaults, type LocalVaultsModel } from "./localVaultsModel";
import "./desktop.css";

const REVEAL_LABEL = { windows: "localVaults.revealWindows", mac: "localVaults.reveal", linux: "localVaults.revealLinux" } as const;

function Header({ signedIn }: { signedIn: boolean }) {
  return (
    <header className="kv-local__header" {...dragRegion()}>
      <Logo height={24} />
      <nav className="kv-local__nav">
        <Link className="kv-link" to="/settings/$section" params={{ section: "ai" }}>
          {t("localVaults.aiTools")}
        </Link>
        <Link className="kv-link" to="/settings/$section" params={{ section: "app" }}>
          {t("shell.settings")}
        </Link>
        {signedIn ? (
          <Link className="kv-link" to="/">
            {t("localVaults.synced")}
          </Link>
        ) : (
          <Link className="kv-link" to="/login">
            {t("localVaults.signInToSync")}
          </Link>
        )}
      </nav>
    </header>
  );
}

function SyncChooser({ vault, model }: { vault: LocalVault; model: LocalVaultsModel }) {
  const items: Vault[] = model.accountVaults ?? [];
  const current = vault.remoteId ?? NEW_SERVER_VAULT;
  // A link to a vault the list does not hold still shows as what it is.
  const unlisted = vault.remoteId !== null && !items.some((v) => v.id === vault.remoteId);
  const link = (choice: string) => model.link(vault, choice);
  const options = [
    { value: NEW_SERVER_VAULT, label: t("localVaults.newServerVault", { name: vault.name }) },
    ...(unlisted ? [{ value: vault.remoteId!, label: t("localVaults.aServerVault") }] : []),
    ...items.map((v) => ({ value: v.id, label: v.name })),
  ];
  return (
    <div className="kv-local__chooser">
      <Select look="inline" label={t("localVaults.syncWith")} value={current} options={options} disabled={model.linking} onChange={link} />
      <Button loading={model.linking} onClick={() => link(current)}>
        {t("localVaults.startSyncing")}
      </Button>
    </div>
  );
}

/** Where the vault's folder is and what it syncs with; a folder that cannot be opened says why instead. */
function pathLineOf(vault: LocalVault, serverName: string): string {
  const path = vault.path;
  if (vault.folderError !== undefined) {
    return isNotFound(vault.folderError)
      ? t("localVaults.folderMissing", { path })
      : t("localVaults.folderUnreadable", { path, reason: systemReason(vault.folderError) });
  }
  return vault.remoteId ? t("localVaults.syncsWith", { path, vault: serverName }) : t("localVaults.localOnly", { path });
}

function VaultRow({ vault, model }: { vault: LocalVault; model: LocalVaultsModel }) {
  const serverName = model.accountVaults?.find((v) => v.id === vault.remoteId)?.name ?? t("localVaults.aServerVault");
  const pathLine = pathLineOf(vault, serverName);
  const open = model.chooser === vault.id;
  return (
    <li className="kv-local__row">
      <div className="kv-local__row-main">
        <div className="kv-local__row-text">
          <Link className="kv-local__name" to="/local/$localId/$" params={{ localId: vault.id, _splat: "" }}>
            {vault.name}
          </Link>
          <div className="kv-local__path kv-selectable" title={vault.path}>
            {pathLine}
          </div>
        </div>
        {model.signedIn && (
          <Button variant="secondary" size="sm" aria-expanded={open} onClick={() => model.toggleChooser(vault.id)}>
            {vault.remoteId ? t("localVaults.syncSettings") : t("localVaults.sync")}
          </Button>
        )}
        {!vault.managed && (
          <Button variant="ghost" size="sm" aria-label={t("localVaults.removeFromList", { name: vault.name })}
            loading={model.remove.isPending && model.remove.variables === vault.id} onClick={() => model.remove.mutate(vault.id)}>
            {t("localVaults.remove")}
          </Button>
        )}
      </div>
      {open && <SyncChooser vault={vault} model={model} />}
    </li>
  );
}

function NewVaultForm({ model }: { model: LocalVaultsModel }) {
  const fieldId = useId();
  const blank = model.name.trim() === "";
  return (
    <form
      className="kv-local__new"
      aria-label={t("localVaults.newTitle")}
      onSubmit={(e) => {
        e.preventDefault();
        if (!blank) model.create();
      }}
    >
      <label className="kv-field__label" htmlFor={fieldId}>
        {t("localVaults.newName")}
      </label>
      <div className="kv-local__new-row">
        <input id={fieldId} className="kv-input" value={model.name} onChange={(e) => model.setName(e.target.value)} />
        <Button type="submit" disabled={blank} loading={model.creating}>
          {t("localVaults.create")}
        </Button>
        <Button variant="secondary" loading={model.pick.isPending} onClick={() => model.pick.mutate()}>
          {t("localVaults.openElsewhere")}
        </Button>
      </div>
    </form>
  );
}

function LocalVaults() {
  const model = useLocalVaults();
  const vaults = model.local.data ?? [];
  useEffect(() => {
    document.title = t("localVaults.docTitle", { app: t("app.name") });
  }, []);
  return (
    <main className="kv-local" data-page="local">
      <Header signedIn={model.signedIn} />
      <div className="kv-local__body">
        <h1 className="kv-local__title">{t("localVaults.title")}</h1>
        <p className="kv-local__intro">{t("localVaults.intro")}</p>
        <Failure error={model.error} />
        {vaults.length > 0 && (
          <ul className="kv-local__list kv-card" aria-label={t("localVaults.list")}>
            {vaults.map((vault) => (
              <VaultRow key={vault.id} vault={vault} model={model} />
            ))}
          </ul>
        )}
        <NewVaultForm model={model} />
        <p className="kv-desk-hint">
          {t("localVaults.where", { path: model.root ?? "Documents/Korvel" })}{" "}
          <Button variant="link" onClick={() => model.reveal.mutate()}>
            {t(REVEAL_LABEL[desktopSystem()])}
          </Button>
        </p>
        <p className="kv-desk-hint">{t("localVaults.removeHint")}</p>
      </div>
    </main>
  );
}

export function LocalVaultsPage() {
  if (!isDesktop) {
    return (
      <main className="kv-center-page" data-page="local">
        <p className="kv-center-page__body">{t("localVaults.desktopOnly")}</p>
      </main>
    );
  }
  return <LocalVaults />;
}
