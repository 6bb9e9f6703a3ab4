// The Google Drive part of the account settings: the connection, connecting and disconnecting.
import { useQuery } from "@tanstack/react-query";
import { Button } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { Failure } from "../../components/boxes";
import { DRIVE_SETTINGS_PATH, driveConnectionQuery, useDisconnectDrive } from "./drive";
import { useConnectDrive } from "./driveConnect";

export function DriveSettings() {
  const connection = useQuery(driveConnectionQuery);
  const connect = useConnectDrive();
  const disconnect = useDisconnectDrive();
  const state = connection.data;
  if (!state) return <p className="kv-settings-text">{connection.isError ? errorMessage(connection.error) : t("common.loading")}</p>;
  const revoked = state.connected && state.state === "revoked";
  return (
    <>
      <Failure error={connect.error ?? disconnect.error} />
      {!state.available && <p className="kv-settings-text">{t("drive.unavailable")}</p>}
      {state.connected && state.google_account && <p className="kv-settings-text">{t("drive.connectedAs", { account: state.google_account })}</p>}
      {revoked && <FormAlert tone="error">{t("drive.revoked")}</FormAlert>}
      {state.available && (!state.connected || revoked) && (
        <Button loading={connect.isPending || connect.isSuccess} onClick={() => connect.mutate(DRIVE_SETTINGS_PATH)}>
          {connect.isPending || connect.isSuccess ? t("drive.connecting") : t("drive.connect")}
        </Button>
      )}
      {state.connected && (
        <Button variant="secondary" loading={disconnect.isPending} onClick={() => disconnect.mutate()}>
          {t("drive.disconnect")}
        </Button>
      )}
    </>
  );
}
