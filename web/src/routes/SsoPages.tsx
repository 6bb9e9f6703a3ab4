// Single sign-on: the start page that asks for the work e-mail, and the page the identity provider
// (through the server) returns to.
import { useState, type FormEvent } from "react";
import { Link, useSearch } from "@tanstack/react-router";
import { Button, Spinner, TextField } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { useReturnFinish } from "../components/auth/useReturnFinish";
import { errorMessage, fieldErrors, safeRedirect } from "../lib/api";
import { t } from "../lib/messages";
import { phoneAppSSOLink, SSO_REDIRECT_KEY } from "../lib/providerSignIn";
import { useStartSso } from "../lib/auth";
import { finishSSO } from "../lib/session";

export function SsoPage() {
  const { email: given, redirect } = useSearch({ from: "/sso" });
  const [email, setEmail] = useState(given ?? "");
  const start = useStartSso({
    onSuccess: (authorizeUrl) => {
      try {
        sessionStorage.setItem(SSO_REDIRECT_KEY, redirect ?? "/");
      } catch {
        // the sign-in then lands on "/"
      }
      window.location.assign(authorizeUrl);
    },
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (email.includes("@")) start.mutate(email.trim());
  };
  return (
    <AuthLayout
      title={t("sso.title")}
      footer={
        <Link to="/login" className="kv-link">
          {t("sso.usePassword")}
        </Link>
      }
    >
      <form className="kv-form" onSubmit={submit} noValidate>
        {start.isError && <FormAlert tone="error">{errorMessage(start.error)}</FormAlert>}
        <TextField
          label={t("sso.workEmail")}
          type="email"
          autoComplete="email"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          error={start.isError ? fieldErrors(start.error).email : undefined}
          autoFocus
        />
        {/* The spinner stays until the browser has left for the identity provider. */}
        <Button type="submit" disabled={!email.includes("@")} loading={start.isPending || start.isSuccess}>
          {t("sso.continue")}
        </Button>
      </form>
    </AuthLayout>
  );
}

function takeLanding(): string {
  try {
    const value = sessionStorage.getItem(SSO_REDIRECT_KEY) ?? "/";
    sessionStorage.removeItem(SSO_REDIRECT_KEY);
    return safeRedirect(value);
  } catch {
    return "/";
  }
}

export function SsoCallbackPage() {
  const search = useSearch({ from: "/sso/callback" });
  const appLink = phoneAppSSOLink(search);
  const { code, state, handoff, error, error_description: reason } = search;
  const finishable = !appLink && (handoff !== undefined || (code !== undefined && state !== undefined));
  // Started in the phone app: everything goes back to it and nothing happens here.
  const failure = useReturnFinish(
    appLink,
    finishable ? () => finishSSO(handoff !== undefined ? { handoff } : { state: state!, code: code! }).then(takeLanding) : null,
  );

  if (appLink) {
    return (
      <AuthLayout title={t("sso.signingIn")}>
        <p className="kv-auth__text">{t("sso.toApp")}</p>
        <Button asChild>
          <a href={appLink}>{t("drive.callback.openApp")}</a>
        </Button>
      </AuthLayout>
    );
  }

  let problem: string | undefined;
  if (error !== undefined) problem = reason ? t("sso.idpFailedWithReason", { reason }) : t("sso.idpFailed");
  else if (failure !== null) problem = errorMessage(failure);
  else if (!finishable) problem = t("sso.incompleteLink");

  return (
    <AuthLayout title={t("sso.signingIn")}>
      {problem !== undefined ? (
        <>
          <FormAlert tone="error">{problem}</FormAlert>
          <div className="kv-auth__links">
            <Link to="/sso" className="kv-link">
              {t("sso.tryAgain")}
            </Link>
          </div>
        </>
      ) : (
        <div className="kv-auth__center">
          <Spinner size="lg" />
          <p className="kv-auth__text">{t("common.loading")}</p>
        </div>
      )}
    </AuthLayout>
  );
}
