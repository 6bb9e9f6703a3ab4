// Where Google's consent page sends the browser back: finish the Drive connection and return to the
// page that started it, or hand a connection the phone app started back to the app. The code and
// state leave the address bar as soon as they are read.
import { Link, useSearch } from "@tanstack/react-router";
import { Button, Spinner } from "@korvel/ui";
import { AuthLayout } from "../../components/auth/AuthLayout";
import { FormAlert } from "../../components/auth/FormAlert";
import { useAddressToken } from "../../components/auth/useAddressToken";
import { useReturnFinish } from "../../components/auth/useReturnFinish";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { driveAppLink, finishDriveConnection, takeDriveReturn } from "./drive";

function BackToSettings() {
  return (
    <div className="kv-auth__links">
      <Link to="/settings/$section" params={{ section: "drive" }} className="kv-link">
        {t("drive.callback.back")}
      </Link>
    </div>
  );
}

export function DriveCallbackPage() {
  const search = useSearch({ from: "/drive/callback" });
  const [code] = useAddressToken("code", search.code);
  const [state] = useAddressToken("state", search.state);
  const [refused] = useAddressToken("error", search.error);
  const appLink = code && state?.startsWith("app.") ? driveAppLink(code, state) : undefined;
  const finishable = !appLink && refused === undefined && code !== undefined && state !== undefined;
  // Started in the phone app: it finishes the connection itself.
  const failure = useReturnFinish(appLink, finishable ? () => finishDriveConnection(code!, state!).then(takeDriveReturn) : null);

  if (appLink) {
    return (
      <AuthLayout title={t("drive.callback.title")}>
        <p className="kv-auth__text">{t("drive.callback.toApp")}</p>
        <Button asChild>
          <a href={appLink}>{t("drive.callback.openApp")}</a>
        </Button>
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t("drive.callback.title")}>
      {!finishable ? (
        <>
          <FormAlert tone="error">{t("drive.callback.failed")}</FormAlert>
          <BackToSettings />
        </>
      ) : failure !== null ? (
        <>
          <FormAlert tone="error">{errorMessage(failure)}</FormAlert>
          <BackToSettings />
        </>
      ) : (
        <div className="kv-auth__center">
          <Spinner size="lg" />
          <p className="kv-auth__text">{t("drive.callback.working")}</p>
        </div>
      )}
    </AuthLayout>
  );
}
