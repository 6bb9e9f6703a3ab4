// The vault routes. In the desktop build every vault is a folder on this computer: an account vault's
// address leads on to the folder that mirrors it, and the folder's page opens the vault through the
// program's file and index commands. In the web build an account vault opens from the browser's own
// copy of it. The page joins the workspace to the desktop layer's folder sync and MCP set-up.
import { useEffect, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Link, getRouteApi, useNavigate } from "@tanstack/react-router";
import { Spinner } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { accountFolders } from "../desktop/accountFolders";
import { McpDialogBody } from "../desktop/McpSetup";
import { localVaultsQuery } from "../lib/desktopQueries";
import { errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { noteSlug } from "../lib/noteSlug";
import { vaultQuery } from "../lib/queries";
import { forgetLocalVault } from "../platform/commands";
import { isDesktop } from "../platform/platform";
import { WorkspaceController } from "../workspace/controller";
import { useWorkspaceController } from "../workspace/context";
import { FolderWorkspace, nativeFolderPlatform } from "../workspace/folderWorkspace";
import { WorkspaceScreen } from "../workspace/screens/WorkspaceScreen";
import "../workspace/screens/screens.css";

const vaultRoute = getRouteApi("/vault/$vaultId/$");
const localRoute = getRouteApi("/local/$localId/$");

type PageName = "vault" | "local-vault";

/** data-page names the route's page for tests, as every page does. */
function Message({ page, children }: { page: PageName; children: ReactNode }) {
  return (
    <main className="kv-opening" data-page={page}>
      {children}
    </main>
  );
}

function Gone() {
  return (
    <Message page="local-vault">
      <p>{t("panels.workspace.goneFromList")}</p>
      <Link to="/local" className="kv-link">
        {t("panels.workspace.backToLocal")}
      </Link>
    </Message>
  );
}

function Loading() {
  return (
    <Message page="vault">
      <Spinner size="md" />
      <p>{t("panels.workspace.loading")}</p>
    </Message>
  );
}

export function LocalWorkspacePage() {
  const { localId, _splat } = localRoute.useParams();
  const { file } = localRoute.useSearch();
  const navigate = useNavigate();
  const queries = useQueryClient();
  const folders = useQuery({ ...localVaultsQuery, enabled: isDesktop });
  const folder = folders.data?.find((v) => v.id === localId);
  // A new link to a server vault makes a new controller.
  const key = folder ? `${folder.id}:${folder.remoteId ?? ""}` : null;
  const controller = useWorkspaceController(key, () => {
    if (!folder) throw new Error("no folder to open");
    return new FolderWorkspace(folder, nativeFolderPlatform(accountFolders()));
  });
  if (!isDesktop || folders.isError) return <Gone />;
  if (folders.isPending) return null;
  if (!folder) return <Gone />;
  if (!controller) return null;
  return (
    <WorkspaceScreen
      key={key}
      controller={controller}
      mcpSetup={McpDialogBody}
      vaultName={folder.name}
      current={{ kind: "local", id: folder.id }}
      back="/local"
      page="local-vault"
      slug={file ?? _splat ?? ""}
      showSlug={(slug) => void navigate({ to: "/local/$localId/$", params: { localId, _splat: slug }, search: {}, replace: true })}
      remove={
        folder.managed
          ? undefined
          : {
              name: folder.name,
              run: async () => {
                await forgetLocalVault(folder.id);
                await queries.invalidateQueries({ queryKey: localVaultsQuery.queryKey });
                await navigate({ to: "/local" });
              },
            }
      }
    />
  );
}

/** Desktop: the account vault's folder, made when missing, then that folder's address with the same note. */
function AccountVaultFolder({ vaultId, slug }: { vaultId: string; slug: string }) {
  const navigate = useNavigate();
  const record = useQuery(vaultQuery(vaultId));
  const [error, setError] = useState<unknown>(null);
  useEffect(() => {
    if (!record.data) return;
    let live = true;
    accountFolders()
      .folderFor(record.data)
      .then(
        (folder) => live && void navigate({ to: "/local/$localId/$", params: { localId: folder.id, _splat: slug }, replace: true }),
        (failure: unknown) => live && setError(failure),
      );
    return () => {
      live = false;
    };
  }, [record.data, navigate, slug]);
  const failure = record.error ?? error;
  if (failure) {
    return (
      <Message page="vault">
        <FormAlert tone="error">{errorMessage(failure)}</FormAlert>
      </Message>
    );
  }
  return <Loading />;
}

/** Web: the account vault in the browser's own copy, synced with the server. */
function AccountVault({ vaultId, slug }: { vaultId: string; slug: string }) {
  const navigate = useNavigate();
  const record = useQuery(vaultQuery(vaultId));
  const controller = useWorkspaceController(record.data ? vaultId : null, () => new WorkspaceController(vaultId, { remoteVaultId: vaultId, realtime: true }));
  if (record.error) {
    return (
      <Message page="vault">
        <FormAlert tone="error">{errorMessage(record.error)}</FormAlert>
      </Message>
    );
  }
  if (!record.data || !controller) return <Loading />;
  return (
    <WorkspaceScreen
      key={vaultId}
      controller={controller}
      mcpSetup={McpDialogBody}
      vaultName={record.data.name}
      current={{ kind: "synced", id: vaultId }}
      back="/"
      page="vault"
      slug={slug}
      showSlug={(next) => void navigate({ to: "/vault/$vaultId/$", params: { vaultId, _splat: next }, search: {}, replace: true })}
    />
  );
}

export function WorkspacePage() {
  const { vaultId, _splat } = vaultRoute.useParams();
  const { file } = vaultRoute.useSearch();
  // The older form of a note link names the path; it stands for the slug.
  const slug = file !== undefined ? noteSlug(file) : (_splat ?? "");
  return isDesktop ? <AccountVaultFolder vaultId={vaultId} slug={slug} /> : <AccountVault vaultId={vaultId} slug={slug} />;
}
