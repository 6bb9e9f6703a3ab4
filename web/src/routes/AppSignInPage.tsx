// The browser side of the desktop program's sign-in: once signed in here, a one-time code bound to
// the program's PKCE challenge goes back to it through a korvel://auth link. Only the program holds
// the verifier that redeems the code; this page never sees it.
import { useEffect, useState } from "react";
import { useNavigate, useSearch } from "@tanstack/react-router";
import { Button, Spinner } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { appleClientId, googleClientId, startAppleSignIn, startGoogleSignIn } from "../lib/providerSignIn";
import { hasUser, logout, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import { useAppHandOff } from "./queries";

const CHALLENGE = /^[A-Za-z0-9_-]{43}$/;
const STATE = /^[A-Za-z0-9_-]{10,64}$/;

export function AppSignInPage() {
  const search = useSearch({ from: "/app-signin" });
  const { challenge, state, via, email } = search;
  const session = useStore(sessionStore);
  const navigate = useNavigate();
  const [link, setLink] = useState<string | null>(null);
  const valid = challenge !== undefined && CHALLENGE.test(challenge) && state !== undefined && STATE.test(state);
  const params = new URLSearchParams();
  for (const key of ["challenge", "state", "via", "email"] as const) if (search[key]) params.set(key, search[key]);
  const here = `/app-signin?${params}`;

  useEffect(() => {
    if (!valid || session.status !== "signedOut") return;
    // Sign in the way the desktop program asked, coming back here afterwards.
    if (via === "google" && googleClientId()) void startGoogleSignIn(here);
    else if (via === "apple" && appleClientId()) void startAppleSignIn(here);
    else if (via === "sso") void navigate({ to: "/sso", search: email ? { redirect: here, email } : { redirect: here }, replace: true });
    else void navigate({ to: "/login", search: { redirect: here }, replace: true });
  }, [valid, session.status, via, email, here, navigate]);

  const handOff = useAppHandOff(challenge, {
    onSuccess: ({ code }) => {
      const target = `korvel://auth?${new URLSearchParams({ code, state: state! })}`;
      setLink(target);
      window.location.assign(target);
    },
  });

  if (!valid) {
    return (
      <AuthLayout title={t("appSignIn.title")}>
        <FormAlert tone="error">{t("appSignIn.invalid")}</FormAlert>
      </AuthLayout>
    );
  }
  if (link) {
    return (
      <AuthLayout title={t("appSignIn.doneTitle")}>
        <p className="kv-auth__text">{t("appSignIn.done")}</p>
        <div className="kv-auth__links">
          <a className="kv-link" href={link}>
            {t("appSignIn.openAgain")}
          </a>
        </div>
      </AuthLayout>
    );
  }
  if (!hasUser(session)) {
    return (
      <AuthLayout title={t("appSignIn.title")}>
        <div className="kv-auth__center">
          <Spinner size="lg" />
          <p className="kv-auth__text">{t("appSignIn.redirecting")}</p>
        </div>
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t("appSignIn.title")}>
      {handOff.isError && <FormAlert tone="error">{errorMessage(handOff.error)}</FormAlert>}
      <p className="kv-auth__text">{t("appSignIn.confirm", { email: session.user.email })}</p>
      <Button size="lg" loading={handOff.isPending} onClick={() => handOff.mutate()}>
        {t("appSignIn.continue")}
      </Button>
      <Button size="lg" variant="secondary" disabled={handOff.isPending} onClick={() => void logout()}>
        {t("appSignIn.otherAccount")}
      </Button>
    </AuthLayout>
  );
}
