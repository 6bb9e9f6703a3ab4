// The pages Google and Apple send the person back to, with their answer in the address fragment.
import { useEffect, useRef, useState } from "react";
import { Link, useNavigate } from "@tanstack/react-router";
import { Spinner } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { SecondFactorForm } from "../components/auth/SecondFactorForm";
import { errorMessage } from "../lib/api";
import { t, type MessageKey } from "../lib/messages";
import { takeReturn, type Provider } from "../lib/providerSignIn";
import { loginWithApple, loginWithGoogle, type LoginResult, type MFAChallenge } from "../lib/session";

type Screen =
  | { kind: "working" }
  | { kind: "message"; text: string }
  | { kind: "mfa"; challenge: MFAChallenge; next: string };

const TEXTS: Record<Provider, Record<"title" | "working" | "canceled" | "invalid" | "back", MessageKey>> = {
  google: { title: "google.title", working: "google.working", canceled: "google.canceled", invalid: "google.invalid", back: "google.back" },
  apple: { title: "apple.title", working: "apple.working", canceled: "apple.canceled", invalid: "apple.invalid", back: "apple.back" },
};

function SocialCallback({ provider }: { provider: Provider }) {
  const texts = TEXTS[provider];
  const navigate = useNavigate();
  const [screen, setScreen] = useState<Screen>({ kind: "working" });
  const ran = useRef(false);

  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    const answer = takeReturn(provider, window.location.hash);
    // The token leaves the address bar and the history at once.
    window.history.replaceState(window.history.state, "", window.location.pathname);
    if (answer.kind !== "token") {
      setScreen({ kind: "message", text: t(answer.kind === "canceled" ? texts.canceled : texts.invalid) });
      return;
    }
    const signIn: Promise<LoginResult> =
      provider === "google"
        ? loginWithGoogle(answer.idToken, answer.nonce, answer.workspaceName)
        : loginWithApple(answer.idToken, answer.nonce, answer.code, answer.name, answer.workspaceName);
    signIn
      .then((result) => {
        if (result.kind === "mfa") setScreen({ kind: "mfa", challenge: result.challenge, next: answer.next });
        else void navigate({ href: answer.next, replace: true });
      })
      .catch((error: unknown) => setScreen({ kind: "message", text: errorMessage(error) }));
  }, [provider, texts, navigate]);

  if (screen.kind === "mfa") {
    return (
      <AuthLayout title={t("mfa.title")}>
        <SecondFactorForm
          challenge={screen.challenge}
          onDone={() => void navigate({ href: screen.next, replace: true })}
          onRestart={(message) => setScreen({ kind: "message", text: message ?? t(texts.invalid) })}
        />
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t(texts.title)}>
      {screen.kind === "working" ? (
        <div className="kv-auth__center">
          <Spinner size="lg" />
          <p className="kv-auth__text">{t(texts.working)}</p>
        </div>
      ) : (
        <>
          <FormAlert tone="error">{screen.text}</FormAlert>
          <div className="kv-auth__links">
            <Link to="/login" className="kv-link">
              {t(texts.back)}
            </Link>
          </div>
        </>
      )}
    </AuthLayout>
  );
}

export const GoogleReturnPage = () => <SocialCallback provider="google" />;
export const AppleReturnPage = () => <SocialCallback provider="apple" />;
