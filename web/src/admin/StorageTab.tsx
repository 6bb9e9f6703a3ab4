// Storage accounting: the last count, file versions, the largest owners, and a recount on demand.
import { useQuery } from "@tanstack/react-query";
import { Button } from "@korvel/ui";
import { Section } from "../components/frame";
import { formatBytes, formatCount } from "../lib/format";
import { formatDateTime, t } from "../lib/messages";
import { recountStorage, storageQuery, useAdminChange } from "./api";
import { DoneLine, ErrorLine, OwnerLink, Stat, Stats, Table } from "./pieces";

export function StorageTab() {
  const storage = useQuery(storageQuery);
  const recount = useAdminChange(recountStorage);
  const s = storage.data;
  const figure = (text: string | undefined) => text ?? (storage.isPending ? "…" : t("admin.none"));
  return (
    <>
      <ErrorLine error={recount.error ?? storage.error} />
      {recount.isSuccess && <DoneLine>{t("admin.storage.recounted", { count: formatCount(recount.data.owners) })}</DoneLine>}
      <Stats>
        <Stat
          label={t("admin.storage.counted")}
          value={figure(s && formatBytes(s.counted_bytes))}
          hint={s?.counted_at ? t("admin.storage.countedAt", { date: formatDateTime(s.counted_at) }) : undefined}
        />
        <Stat label={t("admin.storage.owners")} value={figure(s && formatCount(s.owners))} />
        <Stat
          label={t("admin.storage.files")}
          value={figure(s && formatBytes(s.blob_bytes))}
          hint={s ? t("admin.storage.filesCount", { count: formatCount(s.blobs) }) : undefined}
        />
      </Stats>
      <Section
        title={t("admin.storage.top")}
        actions={
          <Button variant="secondary" size="sm" loading={recount.isPending} onClick={() => recount.mutate()}>
            {t("admin.storage.recount")}
          </Button>
        }
      >
        <Table label={t("admin.storage.top")} columns={[t("admin.col.owner"), t("admin.col.storage")]} loading={storage.isPending}>
          {(s?.top ?? []).map((owner) => (
            <tr key={`${owner.owner_type}:${owner.owner_id}`}>
              <td>
                <OwnerLink type={owner.owner_type} id={owner.owner_id} name={owner.owner_name} />
              </td>
              <td className="kv-admin-num">{formatBytes(owner.storage_bytes)}</td>
            </tr>
          ))}
        </Table>
      </Section>
    </>
  );
}
