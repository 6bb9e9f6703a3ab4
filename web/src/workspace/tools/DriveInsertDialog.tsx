// "Insert from Google Drive": connect the Google account if needed, then pick Drive files; each
// becomes a reference of the vault and a link at the cursor.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Button, Dialog, DialogContent, Spinner } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { useWorkspace } from "../context";
import { addDriveReference, driveConnectionQuery, driveLink, drivePickerSession, driveRefsQuery } from "./drive";
import { connectDrive, currentAppPath } from "./driveConnect";
import { pickDriveFiles } from "./drivePicker";
import "./tools.css";

export function DriveInsertDialog() {
  const c = useWorkspace();
  const client = useQueryClient();
  const vaultId = c.session.remoteVaultId ?? "";
  const connection = useQuery(driveConnectionQuery);
  const connect = useMutation({ mutationFn: () => connectDrive(currentAppPath()) });
  const add = useMutation({
    mutationFn: async () => {
      const ids = await pickDriveFiles(await drivePickerSession());
      const links: string[] = [];
      for (const id of ids) {
        const ref = await addDriveReference(vaultId, id);
        links.push(driveLink(ref.title, ref.url));
      }
      if (links.length > 0) c.insertText(links.join("\n"));
      await client.invalidateQueries({ queryKey: driveRefsQuery(vaultId).queryKey });
    },
    onSuccess: () => c.closeDialog(),
  });

  const failure = connection.error ?? connect.error ?? add.error;
  const state = connection.data;
  let body;
  if (!state) {
    body = connection.isError ? null : <Spinner />;
  } else if (!state.available) {
    body = <p className="kv-tools-muted">{t("drive.unavailable")}</p>;
  } else if (!state.connected || state.state !== "ok") {
    body = (
      <>
        <p className="kv-tools-muted">{t(state.state === "revoked" ? "drive.revoked" : "drive.insert.notConnected")}</p>
        <Button loading={connect.isPending || connect.isSuccess} onClick={() => connect.mutate()}>
          {connect.isPending || connect.isSuccess ? t("drive.connecting") : t("drive.connect")}
        </Button>
      </>
    );
  } else {
    body = (
      <>
        <p className="kv-tools-muted">{t("drive.insert.notice", { account: state.google_account ?? "" })}</p>
        <Button loading={add.isPending} onClick={() => add.mutate()}>
          {add.isPending ? t("drive.insert.adding") : t("drive.insert.choose")}
        </Button>
      </>
    );
  }

  return (
    <Dialog open onOpenChange={(open) => !open && c.closeDialog()}>
      <DialogContent title={t("drive.insert.title")}>
        <div className="kv-tools-stack">
          {failure && <FormAlert tone="error">{errorMessage(failure)}</FormAlert>}
          {body}
        </div>
      </DialogContent>
    </Dialog>
  );
}
