// "Insert from Google Drive": connect the Google account if needed, then pick Drive files; each
// becomes a reference of the vault and a link at the cursor.
import { useQuery } from "@tanstack/react-query";
import { Button, Dialog, DialogContent, Spinner } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { useWorkspace } from "../context";
import { driveConnectionQuery, driveLink, drivePickerSession, useAddDriveReferences } from "./drive";
import { currentAppPath, useConnectDrive } from "./driveConnect";
import { pickDriveFiles } from "./drivePicker";
import "./tools.css";

export function DriveInsertDialog() {
  const c = useWorkspace();
  const vaultId = c.session.remoteVaultId ?? "";
  const connection = useQuery(driveConnectionQuery);
  const connect = useConnectDrive();
  const add = useAddDriveReferences(vaultId, {
    onSuccess: (refs) => {
      if (refs.length > 0) c.insertText(refs.map((ref) => driveLink(ref.title, ref.url)).join("\n"));
      c.closeDialog();
    },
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
        <Button loading={connect.isPending || connect.isSuccess} onClick={() => connect.mutate(currentAppPath())}>
          {connect.isPending || connect.isSuccess ? t("drive.connecting") : t("drive.connect")}
        </Button>
      </>
    );
  } else {
    body = (
      <>
        <p className="kv-tools-muted">{t("drive.insert.notice", { account: state.google_account ?? "" })}</p>
        <Button loading={add.isPending} onClick={() => add.mutate(async () => pickDriveFiles(await drivePickerSession()))}>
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
