// A workspace invitation from an e-mailed link; works signed out too, offering to sign in and come back.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Link, useNavigate, useSearch } from "@tanstack/react-router";
import { unwrap } from "@korvel/api-client";
import { Button, Spinner } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { useAddressToken } from "../components/auth/useAddressToken";
import { api, errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { workspacesQuery } from "../lib/queries";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";

interface Preview {
  workspace_name: string;
  role: string;
  email?: string;
}

function isPreview(value: unknown): value is Preview {
  const v = value as Record<string, unknown> | null;
  return typeof v === "object" && v !== null && typeof v.workspace_name === "string" && typeof v.role === "string";
}

function isJoined(value: unknown): value is { id: string } {
  const v = value as Record<string, unknown> | null;
  return typeof v === "object" && v !== null && typeof v.id === "string" && v.id !== "";
}

export function InvitePage() {
  const { token: fromAddress } = useSearch({ from: "/invite" });
  const [kept] = useAddressToken("token", fromAddress);
  const token = kept ?? "";
  const session = useStore(sessionStore);
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const preview = useQuery({
    queryKey: ["invitation", token],
    queryFn: async () => unwrap(await api.POST("/v1/invitations/preview", { body: { token } }), isPreview),
    retry: false,
    staleTime: Infinity,
  });
  const accept = useMutation({
    mutationFn: async () => unwrap(await api.POST("/v1/invitations/accept", { body: { token } }), isJoined),
    onSuccess: (workspace) => {
      void queryClient.invalidateQueries({ queryKey: workspacesQuery.queryKey });
      void navigate({ to: "/w/$workspaceId", params: { workspaceId: workspace.id } });
    },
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
