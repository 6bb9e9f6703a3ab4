// The staff log: every change made in the console, newest first.
import { Section } from "../components/frame";
import { t } from "../lib/messages";
import { logQuery, usePagedList } from "./api";
import { EventTable } from "./EventTable";
import { ErrorLine, LoadMore } from "./pieces";

export function LogTab() {
  const { list, rows } = usePagedList(logQuery());
  return (
    <Section title={t("admin.tab.log")} description={t("admin.log.description")}>
      <ErrorLine error={list.error} />
      <EventTable label={t("admin.tab.log")} events={rows} loading={list.isPending} />
      <LoadMore list={list} />
    </Section>
  );
}
