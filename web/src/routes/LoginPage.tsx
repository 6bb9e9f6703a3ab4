// Sign in with e-mail and password, then a second factor when the account has one.
import { useState, type FormEvent } from "react";
import { Link, useNavigate, useSearch } from "@tanstack/react-router";
import { Button, TextField } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { OtherSignIn } from "../components/auth/OtherSignIn";
import { SecondFactorForm } from "../components/auth/SecondFactorForm";
import { errorCode, errorMessage, fieldErrors, safeRedirect } from "../lib/api";
import { t } from "../lib/messages";
import { login, type MFAChallenge } from "../lib/session";
import { isDesktop } from "../platform/platform";

function LoginFailure({ error, email, landing }: { error: unknown; email: string; landing: string }) {
  const code = errorCode(error);
  const search = email ? { email } : {};
  // Single sign-on keeps the landing too, as the other ways in do.
  const ssoSearch = landing === "/" ? search : { ...search, redirect: landing };
  return (
    <FormAlert tone="error">
      {errorMessage(error)}
      {code === "sso_required" && (
        <Link to="/sso" search={ssoSearch} className="kv-link">
          {t("sso.title")}
        </Link>
      )}
      {code === "email_not_verified" && (
        <Link to="/check-email" search={search} className="kv-link">
          {t("login.resendVerification")}
        </Link>
      )}
    </FormAlert>
  );
}

export function LoginPage() {
  const { redirect } = useSearch({ from: "/login" });
  const landing = safeRedirect(redirect);
  const navigate = useNavigate();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [challenge, setChallenge] = useState<MFAChallenge | null>(null);
  const [restartMessage, setRestartMessage] = useState<string | null>(null);
  const trimmed = email.trim();
  const land = () => void navigate({ href: landing });

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const result = await login(trimmed, password);
      if (result.kind === "mfa") {
        setRestartMessage(null);
        setChallenge(result.challenge);
      } else {
        land();
      }
    } catch (failure) {
      setError(failure);
    } finally {
      setBusy(false);
    }
  };

  if (challenge) {
    return (
      <AuthLayout title={t("mfa.title")}>
        <SecondFactorForm
          challenge={challenge}
          onDone={land}
          onRestart={(message) => {
            setChallenge(null);
            setError(null);
            setRestartMessage(message ?? null);
          }}
        />
      </AuthLayout>
    );
  }

  const fields = fieldErrors(error);
  return (
    <AuthLayout
      title={t("login.title")}
      footer={
        <>
          {t("login.noAccount")}{" "}
          <Link to="/signup" className="kv-link">
            {t("login.createAccount")}
          </Link>
        </>
      }
    >
      <form className="kv-form" onSubmit={submit} noValidate>
        {error !== null ? (
          <LoginFailure error={error} email={trimmed} landing={landing} />
        ) : (
          restartMessage && <FormAlert tone="error">{restartMessage}</FormAlert>
        )}
        <TextField
          label={t("common.email")}
          type="email"
          autoComplete="username"
          required
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          error={fields.email}
        />
        <TextField
          label={t("common.password")}
          type="password"
          autoComplete="current-password"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          error={fields.password}
        />
        <Button type="submit" loading={busy}>
          {t("login.submit")}
        </Button>
        <div className="kv-auth__links">
          <Link to="/reset-password" className="kv-link">
            {t("login.forgot")}
          </Link>
          {isDesktop && (
            <Link to="/local" className="kv-link">
              {t("login.withoutAccount")}
            </Link>
          )}
        </div>
      </form>
      <OtherSignIn next={landing} email={trimmed || undefined} />
    </AuthLayout>
  );
}
