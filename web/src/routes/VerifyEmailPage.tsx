// Confirms the e-mail address from the link in the mail, signed in or not. The token works once, so
// the request goes out once per page and its result is kept.
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate, useSearch } from "@tanstack/react-router";
import { unwrap } from "@korvel/api-client";
import { Button, Spinner } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { useAddressToken } from "../components/auth/useAddressToken";
import { errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { authClient } from "../lib/session";

function Links() {
  return (
    <div className="kv-auth__links">
      <Link to="/check-email" className="kv-link">
        {t("verify.requestNew")}
      </Link>
      <Link to="/login" className="kv-link">
        {t("common.backToSignIn")}
      </Link>
    </div>
  );
}

export function VerifyEmailPage() {
  const { token: fromAddress } = useSearch({ from: "/verify-email" });
  const [token] = useAddressToken("token", fromAddress);
  const navigate = useNavigate();
  const confirm = useQuery({
    queryKey: ["verify-email", token],
    queryFn: async () => {
      unwrap(await authClient().POST("/v1/auth/verify-email", { body: { token } }));
      return true;
    },
    enabled: token !== undefined,
    retry: false,
    staleTime: Infinity,
    gcTime: Infinity,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
    refetchOnMount: false,
  });

  let body;
  if (token === undefined) {
    body = (
      <>
        <FormAlert tone="error">{t("verify.missingToken")}</FormAlert>
        <Links />
      </>
    );
  } else if (confirm.isPending) {
    body = (
      <div className="kv-auth__center">
        <Spinner size="lg" />
        <p className="kv-auth__text">{t("verify.pending")}</p>
      </div>
    );
  } else if (confirm.isError) {
    body = (
      <>
        <FormAlert tone="error">{errorMessage(confirm.error)}</FormAlert>
        <Links />
      </>
    );
  } else {
    body = (
      <>
        <FormAlert tone="success">{t("verify.done")}</FormAlert>
        <Button onClick={() => void navigate({ to: "/login" })}>{t("common.signIn")}</Button>
      </>
    );
  }
  return <AuthLayout title={t("verify.title")}>{body}</AuthLayout>;
}
