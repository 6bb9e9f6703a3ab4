// A team workspace's settings, one section at a time, inside the settings frame: the settings menu
// with this workspace's sections open in it, the workspace line with its + menu, the section's
// heading, the security policy's block when there is one, and the section.
import "../settings/settings.css";
import "../workspaceSettings/workspaceSettings.css";
import { useQuery } from "@tanstack/react-query";
import { Link, useParams, useRouterState } from "@tanstack/react-router";
import { Avatar, Icon, Spinner } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { AppShell, Page, SectionPageTitle, WorkspaceAddMenu } from "../components/frame";
import { useWindowTitle } from "../components/useWindowTitle";
import { errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { SettingsNav, TabRow } from "./SettingsNav";
import { AuditLog } from "../workspaceSettings/AuditLog";
import { Domains } from "../workspaceSettings/Domains";
import { General } from "../workspaceSettings/General";
import { Invitations } from "../workspaceSettings/Invitations";
import { Members } from "../workspaceSettings/Members";
import type { SectionProps } from "../workspaceSettings/parts";
import { Provisioning } from "../workspaceSettings/Provisioning";
import { workspaceQuery, type WorkspaceRecord } from "../workspaceSettings/queries";
import { roleLabel } from "../workspaceSettings/roles";
import { openWorkspaceSection, policyBlockMessage, sectionsFor, type WorkspaceSection, type WorkspaceSectionId } from "../workspaceSettings/sections";
import { SecurityPolicy } from "../workspaceSettings/SecurityPolicy";
import { SharedVaults } from "../workspaceSettings/SharedVaults";
import { SingleSignOn } from "../workspaceSettings/SingleSignOn";
import { Teams } from "../workspaceSettings/Teams";

function SectionBody({ id, ...props }: SectionProps & { id: WorkspaceSectionId }) {
  switch (id) {
    case "general":
      return <General {...props} />;
    case "vaults":
      return <SharedVaults {...props} />;
    case "members":
      return <Members {...props} />;
    case "teams":
      return <Teams {...props} />;
    case "invitations":
      return <Invitations {...props} />;
    case "domains":
      return <Domains {...props} />;
    case "sso":
      return <SingleSignOn {...props} />;
    case "scim":
      return <Provisioning {...props} />;
    case "policy":
      return <SecurityPolicy {...props} />;
    case "audit":
      return <AuditLog {...props} />;
  }
}

/** The narrow-screen row of the sections the viewer sees. */
function SectionTabs({ workspaceId, shown, current }: { workspaceId: string; shown: readonly WorkspaceSection[]; current: WorkspaceSectionId }) {
  return (
    <TabRow label={t("workspaceAdmin.sectionsNav")} current={current}>
      {shown.map((s) => (
        <Link
          key={s.id}
          to="/w/$workspaceId/$section"
          params={{ workspaceId, section: s.id }}
          className="kv-settings-tabs__tab"
          aria-current={s.id === current ? "page" : undefined}
        >
          <Icon name={s.icon} />
          <span>{t(s.label)}</span>
        </Link>
      ))}
    </TabRow>
  );
}

function WorkspaceLine({ workspace }: { workspace: WorkspaceRecord }) {
  return (
    <div className="kv-ws-line">
      <Avatar name={workspace.name} size={28} />
      <div className="kv-ws-line__text">
        <span className="kv-ws-line__name">{workspace.name}</span>
        <span className="kv-ws-line__role">{t("workspaceAdmin.yourRole", { role: roleLabel(workspace.role) })}</span>
      </div>
      <WorkspaceAddMenu workspaceId={workspace.id} name={workspace.name} role={workspace.role} />
    </div>
  );
}

function Settings({ workspace, requested, adding }: { workspace: WorkspaceRecord; requested: string | undefined; adding: boolean }) {
  useWindowTitle(workspace.name);
  const shown = sectionsFor(workspace.role);
  const open = openWorkspaceSection(requested, workspace.role);
  const title = t(open.label);
  return (
    <>
      <SectionTabs workspaceId={workspace.id} shown={shown} current={open.id} />
      <WorkspaceLine workspace={workspace} />
      <h1 className="kv-page-header__title kv-ws-heading">{title}</h1>
      {workspace.policy_block && <FormAlert tone="error">{t(policyBlockMessage(workspace.policy_block))}</FormAlert>}
      <SectionPageTitle.Provider value={title}>
        <div className="kv-settings__body">
          {/* A change of the fragment (the + menu again) draws the section afresh. */}
          <SectionBody key={`${open.id}#${adding}`} id={open.id} workspace={workspace} adding={adding} />
        </div>
      </SectionPageTitle.Provider>
    </>
  );
}

export function WorkspaceSettingsPage() {
  const { workspaceId = "", section } = useParams({ strict: false });
  const hash = useRouterState({ select: (s) => s.location.hash });
  const record = useQuery(workspaceQuery(workspaceId));
  const open = record.data ? openWorkspaceSection(section, record.data.role).id : "general";
  return (
    <AppShell sidebar={<SettingsNav workspace={{ id: workspaceId, section: open }} />}>
      <Page>
        <div className="kv-settings" data-page="workspace-settings">
          {record.data ? (
            <Settings workspace={record.data} requested={section} adding={hash === "add"} />
          ) : record.isError ? (
            <FormAlert tone="error">{errorMessage(record.error)}</FormAlert>
          ) : (
            <Spinner size="lg" label={t("workspaceAdmin.loading")} />
          )}
        </div>
      </Page>
    </AppShell>
  );
}
