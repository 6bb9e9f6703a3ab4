// The local MCP server's set-up: the whole server (settings page) and one vault (a vault's dialog).
import { useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { Button, Switch } from "@korvel/ui";
import { t } from "../lib/messages";
import { ask } from "../platform/dialogs";
import { vaultQuery } from "../lib/queries";
import type { AppSettings, LocalVault, McpSettings, McpStatus } from "../platform/commands";
import { desktopSystem, isDesktop } from "../platform/platform";
import { remoteMcpUrl } from "../lib/config";
import { useMcpData, type McpData } from "./mcpData";
import { isValidPort, maskToken, portDigits, serverAddress, shareVault, vaultAddress } from "./mcpRules";
import { Failure } from "../components/boxes";
import { CopyButton, CopyField, useCopied } from "../components/copy";
import { COPY_WORDS, Hint, Snippets, StateLine } from "./parts";
import { appVaultsSnippet, localHttpSnippets, localSnippets, remoteSnippets, type Snippet } from "./snippets";

const UNKNOWN_VAULT = "unknown vault";

function startsItself(snippet: Snippet): Snippet {
  return { ...snippet, where: `${snippet.where} · ${t("settings.ai.startsItself")}` };
}

function addressSnippet(where: string, text: string): Snippet {
  return { client: t("settings.ai.address"), where, kind: "command", text };
}

/** A port field that keeps digits only and saves with its own button once it differs. */
function PortField({ label, current, busy, onSave }: {
  label: string;
  current: string;
  busy: boolean;
  onSave: (port: number) => Promise<unknown>;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const value = typed ?? current;
  const changed = typed !== null && typed !== current;
  const save = () => {
    if (!isValidPort(value)) return;
    onSave(Number(value)).then(() => setTyped(null), () => undefined);
  };
  return (
    <form
      className="kv-desk-port"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <label className="kv-field">
        <span className="kv-field__label">{label}</span>
        <input className="kv-input kv-desk-port__input" inputMode="numeric" value={value} onChange={(e) => setTyped(portDigits(e.target.value))} />
      </label>
      {changed && (
        <Button type="submit" variant="secondary" disabled={!isValidPort(value)} loading={busy}>
          {t("settings.ai.savePort")}
        </Button>
      )}
    </form>
  );
}

function TokenField({ token, renewing, onRenew }: { token: string; renewing: boolean; onRenew: () => void }) {
  const [shown, setShown] = useState(false);
  const [copied, copy] = useCopied<"token">();
  return (
    <div className="kv-desk-token">
      <div className="kv-field__label">{t("settings.ai.token")}</div>
      <div className="kv-desk-token__row">
        <code className="kv-desk-token__value" aria-label={t("settings.ai.token")}>
          {shown ? token : maskToken(token)}
        </code>
        <Button variant="secondary" size="sm" onClick={() => setShown(!shown)}>
          {shown ? t("settings.ai.hide") : t("settings.ai.show")}
        </Button>
        <CopyButton words={COPY_WORDS} copied={copied === "token"} onCopy={() => copy("token", token)} label={t("settings.ai.token")} />
        <Button
          variant="secondary"
          size="sm"
          loading={renewing}
          onClick={() => void ask(t("settings.ai.newTokenConfirm")).then((yes) => yes && onRenew())}
        >
          {t("settings.ai.newToken")}
        </Button>
      </div>
      <Hint>{t("settings.ai.tokenHint")}</Hint>
    </div>
  );
}

function ServerState({ mcp, status, address }: { mcp: McpSettings; status: McpStatus; address: string }) {
  if (!mcp.enabled) return <StateLine tone="off">{t("settings.ai.serverOff")}</StateLine>;
  if (status.running) return <StateLine tone="running">{t("settings.ai.serverRunning", { address })}</StateLine>;
  return <StateLine tone="starting">{t("settings.ai.serverStarting")}</StateLine>;
}

/** Shows the first load failure, or nothing while loading; the panel once everything it needs is here. */
function Loaded({ data, children }: { data: McpData; children: (settings: AppSettings, status: McpStatus) => ReactNode }) {
  const { settings, status } = data;
  if (settings.data && status.data) return <>{children(settings.data, status.data)}</>;
  return <Failure error={settings.error ?? status.error} />;
}

function NoVaults({ root }: { root: string | undefined }) {
  // Names the real folder where the system's own name for it ("Documents") would mislead.
  if (desktopSystem() === "linux" && root) return <p>{t("settings.ai.noVaultsIn", { path: root })}</p>;
  return <p>{t("settings.ai.noVaults")}</p>;
}

/** The whole local server: on/off, port, read-only, token, the vaults it shares and client set-ups. */
export function LocalMcpSetup() {
  const data = useMcpData();
  return <Loaded data={data}>{(settings, status) => <ServerPanel data={data} settings={settings} status={status} />}</Loaded>;
}

function ServerPanel({ data, settings, status }: { data: McpData; settings: AppSettings; status: McpStatus }) {
  const { mcp } = settings;
  const { save, newToken, vaults, cli, root } = data;
  const shared = (vaults.data ?? []).filter((v) => !mcp.excludedVaults.includes(v.id));
  const address = serverAddress(status.port);
  const snippets = [
    addressSnippet(t("settings.ai.everyVault"), address),
    ...localHttpSnippets(address, status.token, "local"),
    ...(cli.data ? [startsItself(appVaultsSnippet(cli.data, mcp.readOnly))] : []),
  ];
  return (
    <div className="kv-desk-panel">
      <Switch label={t("settings.ai.server")} checked={mcp.enabled} onCheckedChange={(on) => save.mutate({ ...mcp, enabled: on })} />
      <Failure error={data.alert} />
      <ServerState mcp={mcp} status={status} address={`http://127.0.0.1:${status.port}`} />
      <div className="kv-desk-inline">
        <PortField
          label={t("settings.ai.port")}
          current={String(mcp.port)}
          busy={save.isPending}
          onSave={(port) => save.mutateAsync({ ...mcp, port })}
        />
        <Switch label={t("settings.ai.readOnly")} checked={mcp.readOnly} onCheckedChange={(on) => save.mutate({ ...mcp, readOnly: on })} />
      </div>
      <TokenField token={status.token} renewing={newToken.isPending} onRenew={() => newToken.mutate()} />
      {vaults.data && vaults.data.length === 0 && <NoVaults root={root.data} />}
      {vaults.data && vaults.data.length > 0 && (
        <section className="kv-desk-vaults" aria-label={t("settings.ai.vaultsTitle")}>
          <h3 className="kv-desk-subtitle">{t("settings.ai.vaultsTitle")}</h3>
          <Hint>{t("settings.ai.vaultsHint")}</Hint>
          <ul className="kv-desk-list">
            {vaults.data.map((vault) => (
              <SharedVaultRow key={vault.id} vault={vault} on={!mcp.excludedVaults.includes(vault.id)} status={status}
                onChange={(on) => save.mutate(shareVault(mcp, vault.id, on))} />
            ))}
          </ul>
        </section>
      )}
      {shared.length > 0 && (
        <>
          <p>{t("settings.ai.sharesVaults", { names: shared.map((v) => v.name).join(", ") })}</p>
          <Hint>{t("settings.ai.chatgptLocal")}</Hint>
          <Snippets snippets={snippets} />
        </>
      )}
    </div>
  );
}

function SharedVaultRow({ vault, on, status, onChange }: {
  vault: LocalVault;
  on: boolean;
  status: McpStatus;
  onChange: (on: boolean) => void;
}) {
  return (
    <li className="kv-desk-list__row">
      <Switch label={vault.name} checked={on} onCheckedChange={onChange} />
      {on && <CopyField words={COPY_WORDS} value={vaultAddress(status, vault.id)} name={`${t("settings.ai.address")} · ${vault.name}`} />}
    </li>
  );
}

/** One vault: shared or not, its own port, the token and client set-ups for it alone. */
export function VaultMcpSetup({ localId }: { localId: string }) {
  const data = useMcpData();
  if (data.vaults.isError) return <Failure error={data.vaults.error} />;
  if (!data.vaults.data) return <Failure error={data.settings.error ?? data.status.error} />;
  const vault = data.vaults.data.find((v) => v.id === localId);
  if (!vault) return <Failure error={UNKNOWN_VAULT} />;
  return <Loaded data={data}>{(settings, status) => <VaultPanel data={data} vault={vault} settings={settings} status={status} />}</Loaded>;
}

function VaultPanel({ data, vault, settings, status }: { data: McpData; vault: LocalVault; settings: AppSettings; status: McpStatus }) {
  const { mcp } = settings;
  const { save, newToken, cli } = data;
  const on = mcp.enabled && !mcp.excludedVaults.includes(vault.id);
  const address = vaultAddress(status, vault.id);
  const port = mcp.vaultPorts[vault.id] ?? status.vaultPorts[vault.id];
  const snippets = [
    addressSnippet(t("settings.ai.onlyThisVault"), address),
    ...localHttpSnippets(address, status.token, vault.name),
    ...(cli.data ? [startsItself(localSnippets(cli.data, vault.path, vault.name, mcp.readOnly))] : []),
  ];
  return (
    <div className="kv-desk-panel">
      <Switch label={t("settings.ai.shareThisVault", { name: vault.name })} checked={on}
        onCheckedChange={(next) => save.mutate(shareVault(mcp, vault.id, next))} />
      <Failure error={data.alert} />
      {!on && <p>{t("settings.ai.vaultOff")}</p>}
      {on && (
        <>
          {status.running ? (
            <StateLine tone="running">{t("settings.ai.serverRunning", { address })}</StateLine>
          ) : (
            <StateLine tone="starting">{t("settings.ai.serverStarting")}</StateLine>
          )}
          <PortField
            label={t("settings.ai.vaultPort")}
            current={port === undefined ? "" : String(port)}
            busy={save.isPending}
            onSave={(next) => save.mutateAsync({ ...mcp, vaultPorts: { ...mcp.vaultPorts, [vault.id]: next } })}
          />
          <Hint>{t("settings.ai.vaultPortHint")}</Hint>
          <TokenField token={status.token} renewing={newToken.isPending} onRenew={() => newToken.mutate()} />
          <Snippets snippets={snippets} />
        </>
      )}
    </div>
  );
}

const LOCAL_PREFIX = "local:";

/** An account vault's AI set-up: the product's MCP server, which reaches it through the account. */
function CloudVaultSetup({ remoteVaultId }: { remoteVaultId: string | null }) {
  const vault = useQuery({ ...vaultQuery(remoteVaultId ?? ""), enabled: remoteVaultId !== null });
  return (
    <>
      <Failure error={vault.error} />
      <p>{t("settings.ai.cloudVault", { name: vault.data?.name ?? "" })}</p>
      <Snippets snippets={remoteSnippets(remoteMcpUrl())} />
    </>
  );
}

/**
 * The body of a vault's "MCP (connect AI tools)" dialog: a folder on this computer gets the local
 * server's set-up for it alone, an account vault the product's server.
 */
export function McpDialogBody({ vaultId, remoteVaultId, onClose }: {
  vaultId: string;
  remoteVaultId: string | null;
  onClose: () => void;
}) {
  const local = isDesktop && vaultId.startsWith(LOCAL_PREFIX);
  return (
    <div className="kv-desk-panel">
      {local ? <VaultMcpSetup localId={vaultId.slice(LOCAL_PREFIX.length)} /> : <CloudVaultSetup remoteVaultId={remoteVaultId} />}
      <Link className="kv-link" to="/settings/$section" params={{ section: "ai" }} onClick={onClose}>
        {t("settings.ai.allSettings")}
      </Link>
    </div>
  );
}

