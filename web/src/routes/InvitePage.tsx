// A workspace invitation from an e-mailed link; works signed out too, offering to sign in and come back.
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate, useSearch } from "@tanstack/react-router";
import { Button, Spinner } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { useAddressToken } from "../components/auth/useAddressToken";
import { errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import { invitationQuery, useAcceptInvitation } from "./queries";

export function InvitePage() {
  const { token: fromAddress } = useSearch({ from: "/invite" });
  const [kept] = useAddressToken("token", fromAddress);
  const token = kept ?? "";
  const session = useStore(sessionStore);
  const navigate = useNavigate();
  const preview = useQuery(invitationQuery(token));
  const accept = useAcceptInvitation(token, {
    onSuccess: (workspace) => void navigate({ to: "/w/$workspaceId", params: { workspaceId: workspace.id } }),
  });

  if (preview.isError) {
    return (
      <AuthLayout title={t("invite.title")}>
        <FormAlert tone="error">{errorMessage(preview.error)}</FormAlert>
      </AuthLayout>
    );
  }
  if (preview.isPending) {
    return (
      <AuthLayout title={t("invite.title")}>
        <div className="kv-auth__center">
          <Spinner size="lg" label={t("invite.loading")} />
        </div>
      </AuthLayout>
    );
  }
  const { workspace_name: workspace, role, email } = preview.data;
  return (
    <AuthLayout title={t("invite.joinTitle", { workspace })}>
      {accept.isError && <FormAlert tone="error">{errorMessage(accept.error)}</FormAlert>}
      <p className="kv-auth__text">
        {t("invite.invitedTo")} <strong>{workspace}</strong> {t("invite.asRole")} <strong>{role}</strong>
        {email && (
          <>
            {" "}
            {t("invite.forEmail")} <strong>{email}</strong>)
          </>
        )}
        .
      </p>
      {hasUser(session) ? (
        <Button size="lg" loading={accept.isPending} onClick={() => accept.mutate()}>
          {t("invite.accept")}
        </Button>
      ) : (
        <p className="kv-auth__text">
          <Link to="/login" search={{ redirect: `/invite?token=${encodeURIComponent(token)}` }} className="kv-link">
            {t("common.signIn")}
          </Link>{" "}
          {t("invite.or")}{" "}
          <Link to="/signup" className="kv-link">
            {t("invite.createAccount")}
          </Link>{" "}
          {t("invite.toAccept")}
        </p>
      )}
    </AuthLayout>
  );
}
