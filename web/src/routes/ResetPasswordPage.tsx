// The two halves of a password reset: asking for a link, and setting the new password from it.
import { useState, type FormEvent } from "react";
import { Link, useNavigate, useSearch } from "@tanstack/react-router";
import { Button, TextField } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { PasswordStrength } from "../components/auth/PasswordStrength";
import { useAddressToken } from "../components/auth/useAddressToken";
import { useNewPassword } from "../components/auth/useNewPassword";
import { errorMessage, fieldErrors } from "../lib/api";
import { t } from "../lib/messages";
import { useRequestPasswordReset, useResetPassword } from "../lib/auth";

function BackToSignIn() {
  return (
    <Link to="/login" className="kv-link">
      {t("common.backToSignIn")}
    </Link>
  );
}

function RequestLink() {
  const [email, setEmail] = useState("");
  const request = useRequestPasswordReset();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    request.mutate(email.trim());
  };
  if (request.isSuccess) {
    return (
      <AuthLayout title={t("reset.title")} footer={<BackToSignIn />}>
        <FormAlert tone="success">{t("reset.sent", { email: request.data })}</FormAlert>
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t("reset.title")} footer={<BackToSignIn />}>
      <form className="kv-form" onSubmit={submit} noValidate>
        {request.isError && <FormAlert tone="error">{errorMessage(request.error)}</FormAlert>}
        <p className="kv-auth__text">{t("reset.intro")}</p>
        <TextField
          label={t("common.email")}
          type="email"
          autoComplete="email"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          error={request.isError ? fieldErrors(request.error).email : undefined}
        />
        <Button type="submit" loading={request.isPending}>
          {t("reset.submit")}
        </Button>
      </form>
    </AuthLayout>
  );
}

function SetPassword({ token, onNewLink }: { token: string; onNewLink: () => void }) {
  const navigate = useNavigate();
  const fields = useNewPassword();
  const save = useResetPassword(token);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (fields.check()) save.mutate(fields.password);
  };

  if (save.isSuccess) {
    return (
      <AuthLayout title={t("reset.newTitle")}>
        <FormAlert tone="success">{t("reset.done")}</FormAlert>
        <Button onClick={() => void navigate({ to: "/login" })}>{t("common.signIn")}</Button>
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t("reset.newTitle")} footer={<BackToSignIn />}>
      <form className="kv-form" onSubmit={submit} noValidate>
        {save.isError && (
          <FormAlert tone="error">
            {errorMessage(save.error)}
            <Link to="/reset-password" className="kv-link" onClick={onNewLink}>
              {t("verify.requestNew")}
            </Link>
          </FormAlert>
        )}
        <TextField
          label={t("reset.newPassword")}
          description={t("signup.passwordHint")}
          type="password"
          autoComplete="new-password"
          minLength={10}
          value={fields.password}
          onChange={(e) => fields.setPassword(e.target.value)}
          error={fields.weak ? t("password.tooWeak") : save.isError ? fieldErrors(save.error).password : undefined}
        />
        <PasswordStrength password={fields.password} />
        <TextField
          label={t("reset.confirmPassword")}
          type="password"
          autoComplete="new-password"
          value={fields.repeat}
          onChange={(e) => fields.setRepeat(e.target.value)}
          error={fields.mismatch ? t("reset.mismatch") : undefined}
        />
        <Button type="submit" loading={save.isPending}>
          {t("reset.save")}
        </Button>
      </form>
    </AuthLayout>
  );
}

export function ResetPasswordPage() {
  const { token: fromAddress } = useSearch({ from: "/reset-password" });
  const [token, setToken] = useAddressToken("token", fromAddress);
  if (token === undefined) return <RequestLink />;
  return <SetPassword key={token} token={token} onNewLink={() => setToken(undefined)} />;
}
