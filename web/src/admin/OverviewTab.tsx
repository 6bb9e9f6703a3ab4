// Totals of the service: accounts, content, sign-ups of the last 30 days and activity by platform.
import { useQuery } from "@tanstack/react-query";
import { Section } from "../components/frame";
import { formatBytes, formatCount } from "../lib/format";
import { formatDate, t } from "../lib/messages";
import { overviewQuery, type Overview } from "./api";
import { middayOf, platformName, signupBars } from "./format";
import { ErrorLine, Stat, Stats, Table } from "./pieces";

const LOADING = "…";

function SignupChart({ signups }: { signups: Overview["signups"] }) {
  const { bars, total } = signupBars(signups, Date.now());
  const dayText = (day: string) => formatDate(middayOf(day));
  return (
    <div className="kv-admin-chart kv-card">
      <div className="kv-admin-chart__total">{formatCount(total)}</div>
      <div className="kv-admin-chart__bars" role="img" aria-label={t("admin.overview.signups")}>
        {bars.map((bar) => (
          <div
            key={bar.day}
            className="kv-admin-chart__bar"
            data-empty={bar.empty || undefined}
            style={{ height: `${bar.height}%` }}
            title={t("admin.overview.signupsDay", { day: dayText(bar.day), count: formatCount(bar.count) })}
          />
        ))}
      </div>
      <div className="kv-admin-chart__axis">
        <span>{dayText(bars[0]!.day)}</span>
        <span>{dayText(bars[bars.length - 1]!.day)}</span>
      </div>
    </div>
  );
}

export function OverviewTab() {
  // The console's access check already reads this and keeps it fresh; the tab only shows its answer,
  // so a failed check is not quietly asked again when the tab opens.
  const overview = useQuery({ ...overviewQuery, enabled: false });
  const o = overview.data;
  // Figures read "…" while loading and "—" when the read failed with nothing to show.
  const figure = (text: (o: Overview) => string) => (o ? text(o) : overview.isPending ? LOADING : t("admin.none"));
  const count = (pick: (o: Overview) => number) => figure((x) => formatCount(pick(x)));
  return (
    <>
      <ErrorLine error={overview.error} />
      <Section title={t("admin.overview.accounts")}>
        <Stats>
          <Stat label={t("admin.overview.users")} value={count((x) => x.users_total)} />
          <Stat label={t("admin.overview.new1d")} value={count((x) => x.users_new_1d)} />
          <Stat label={t("admin.overview.newUsers")} value={count((x) => x.users_new_7d)} />
          <Stat label={t("admin.overview.new30d")} value={count((x) => x.users_new_30d)} />
          <Stat label={t("admin.overview.deleted30d")} value={count((x) => x.users_deleted_30d)} />
          <Stat label={t("admin.overview.active1d")} value={count((x) => x.users_active_1d)} />
          <Stat label={t("admin.overview.activeUsers")} value={count((x) => x.users_active_7d)} />
          <Stat label={t("admin.overview.active30d")} value={count((x) => x.users_active_30d)} />
        </Stats>
      </Section>
      <Section title={t("admin.overview.content")}>
        <Stats>
          <Stat label={t("admin.overview.workspaces")} value={count((x) => x.workspaces_total)} />
          <Stat
            label={t("admin.overview.vaults")}
            value={count((x) => x.vaults_total)}
            hint={o && o.vaults_trash > 0 ? t("admin.overview.vaultsTrash", { count: formatCount(o.vaults_trash) }) : undefined}
          />
          <Stat label={t("admin.overview.notes")} value={count((x) => x.notes_total)} />
          <Stat label={t("admin.overview.attachments")} value={count((x) => x.attachments_total)} />
          <Stat label={t("admin.overview.storage")} value={figure((x) => formatBytes(x.storage_bytes))} />
        </Stats>
      </Section>
      <Section title={t("admin.overview.signups")}>
        <SignupChart signups={o?.signups ?? []} />
      </Section>
      <Section title={t("admin.overview.platforms")} description={t("admin.overview.platformsDescription")}>
        <Table label={t("admin.overview.platforms")} columns={[t("admin.col.platform"), ""]} loading={overview.isPending}>
          {(o?.platforms ?? []).map((p) => (
            <tr key={p.platform}>
              <td>{platformName(p.platform)}</td>
              <td className="kv-admin-num">{formatCount(p.count)}</td>
            </tr>
          ))}
        </Table>
      </Section>
    </>
  );
}
