// The export part of the vault settings: every note and file of the vault as one zip download.
import { Button } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { errorMessage } from "../../lib/api";
import { useDownload } from "../../lib/queries";
import { t } from "../../lib/messages";
import { ToolSection } from "./parts";

export function ExportSection({ vaultId, vaultName }: { vaultId: string; vaultName: string }) {
  const download = useDownload(`/v1/vaults/${encodeURIComponent(vaultId)}/export`, `${vaultName || "vault"}.zip`);
  return (
    <ToolSection title={t("vaultUi.export.title")} intro={t("vaultUi.export.intro")}>
      {download.error && (
        // A refused download says why in its own words; a lost connection reads as any other.
        <FormAlert tone="error">{download.error instanceof TypeError ? errorMessage(download.error) : download.error.message}</FormAlert>
      )}
      <Button variant="secondary" loading={download.isPending} onClick={() => download.mutate()}>
        {t("vaultUi.export.download")}
      </Button>
    </ToolSection>
  );
}
