// One support message: read it, answer it by e-mail, and close or reopen it.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useParams } from "@tanstack/react-router";
import { Button } from "@korvel/ui";
import { Group, PageHeader, Row, Section } from "../components/frame";
import { formatDateTime, isWebLink, replyHref, t } from "../lib/messages";
import { setSupportStatus, supportMessageQuery, useAdminChange, type AdminSupportMessage, type SupportStatus } from "./api";
import { DetailPage } from "./DetailPage";
import { topicName } from "./format";
import { Badge, Badges, ErrorLine } from "./pieces";
import { SupportStatusBadge } from "./SupportTab";

/** The page the message was sent from: a link only for a web address, so no other scheme is ever opened. */
function PageAddress({ url }: { url: string | null }) {
  if (!url) return <>{t("admin.none")}</>;
  if (!isWebLink(url)) return <span className="kv-admin-break">{url}</span>;
  return (
    <a className="kv-link kv-admin-break" href={url} target="_blank" rel="noopener noreferrer nofollow">
      {url}
    </a>
  );
}

function closedText(m: AdminSupportMessage): string | undefined {
  if (m.status !== "closed" || !m.closed_at) return undefined;
  const date = formatDateTime(m.closed_at);
  return m.closed_by ? t("admin.support.closedBy", { date, email: m.closed_by }) : t("admin.support.closedAt", { date });
}

function SupportMessageView({ message }: { message: AdminSupportMessage }) {
  const queryClient = useQueryClient();
  // The answer is the changed message: it replaces the one shown while the lists are fetched again.
  const change = useAdminChange(
    (status: SupportStatus) => setSupportStatus(message.id, status),
    (answer) => queryClient.setQueryData(supportMessageQuery(message.id).queryKey, answer),
  );
  const open = message.status === "open";
  const description = [message.email, t("admin.support.received", { date: formatDateTime(message.created_at) }), closedText(message)]
    .filter(Boolean)
    .join(" · ");
  const actions = (
    <>
      <Button asChild size="sm" variant="secondary">
        <a href={replyHref(message.email, t("admin.support.replySubject"))}>{t("admin.support.reply")}</a>
      </Button>
      <Button size="sm" variant={open ? "primary" : "secondary"} loading={change.isPending} onClick={() => change.mutate(open ? "closed" : "open")}>
        {open ? t("admin.support.close") : t("admin.support.reopen")}
      </Button>
    </>
  );
  return (
    <>
      <ErrorLine error={change.error} />
      <PageHeader title={message.name || message.email} description={description} actions={actions}>
        <Badges>
          <Badge>{topicName(message.topic)}</Badge>
          <SupportStatusBadge status={message.status} />
        </Badges>
      </PageHeader>
      <Section title={t("admin.support.col.message")}>
        <div className="kv-admin-message kv-card kv-selectable">{message.message}</div>
      </Section>
      <div className="kv-admin-block">
        <Group>
          <Row label={t("admin.support.page")} description={<PageAddress url={message.page_url} />} />
          <Row label={t("admin.support.sender")} description={[message.user_agent, message.ip].filter(Boolean).join(" · ") || t("admin.none")} />
        </Group>
      </div>
    </>
  );
}

export function AdminSupportPage() {
  const { messageId } = useParams({ from: "/admin/support/$messageId" });
  const message = useQuery(supportMessageQuery(messageId));
  return (
    <DetailPage back="support" query={message} title={() => t("admin.support.title")}>
      {(data) => <SupportMessageView message={data} />}
    </DetailPage>
  );
}
