// One workspace for staff: its owner, storage, members and shared vaults.
import { useQuery } from "@tanstack/react-query";
import { useParams } from "@tanstack/react-router";
import { Group, PageHeader, Row, Section } from "../components/frame";
import { formatBytes } from "../lib/format";
import { formatDate, t } from "../lib/messages";
import { workspaceQuery, type WorkspaceDetail } from "./api";
import { AvatarTitle, DetailPage } from "./DetailPage";
import { membership } from "./format";
import { Badge, Badges, Stacked, Table, UserLink } from "./pieces";
import { VaultTable } from "./VaultTable";

function Members({ members }: { members: WorkspaceDetail["members"] }) {
  return (
    <Section title={t("admin.workspace.members")}>
      <Table label={t("admin.workspace.members")} columns={[t("admin.col.account"), t("admin.col.role"), t("admin.col.joined")]}>
        {members.map((m) => (
          <tr key={m.user_id ?? m.email}>
            <td>
              <Stacked main={m.user_id ? <UserLink id={m.user_id}>{m.email}</UserLink> : m.email} under={m.name} />
            </td>
            <td>{membership(m.role, m.status)}</td>
            <td className="kv-admin-nowrap">{m.joined_at ? formatDate(m.joined_at) : t("admin.none")}</td>
          </tr>
        ))}
      </Table>
    </Section>
  );
}

function WorkspaceView({ page }: { page: WorkspaceDetail }) {
  const { workspace } = page;
  const description = [workspace.slug, workspace.owner_email ? t("admin.workspace.ownedBy", { email: workspace.owner_email }) : ""]
    .filter(Boolean)
    .join(" · ");
  return (
    <>
      <PageHeader title={<AvatarTitle name={workspace.name}>{workspace.name}</AvatarTitle>} description={description}>
        {workspace.deleted_at && (
          <Badges>
            <Badge tone="danger">{t("admin.workspace.deleted", { date: formatDate(workspace.deleted_at) })}</Badge>
          </Badges>
        )}
      </PageHeader>
      <div className="kv-admin-block">
        <Group>
          <Row label={t("admin.col.storage")} control={formatBytes(workspace.storage_bytes)} />
        </Group>
      </div>
      <Members members={page.members} />
      <Section title={t("admin.workspace.vaults")}>
        <VaultTable label={t("admin.workspace.vaults")} vaults={page.vaults} withOwner={false} />
      </Section>
    </>
  );
}

export function AdminWorkspacePage() {
  const { workspaceId } = useParams({ from: "/admin/workspaces/$workspaceId" });
  const workspace = useQuery(workspaceQuery(workspaceId));
  return (
    <DetailPage back="workspaces" query={workspace} title={(data) => data.workspace.name}>
      {(data) => <WorkspaceView page={data} />}
    </DetailPage>
  );
}
