// Asks the person to open the confirmation link, and sends a new one on request.
import { useState, type FormEvent } from "react";
import { Link, useSearch } from "@tanstack/react-router";
import { Button, TextField } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { errorMessage, fieldErrors } from "../lib/api";
import { t } from "../lib/messages";
import { useResendVerification } from "../lib/auth";

export function CheckEmailPage() {
  const { email: given } = useSearch({ from: "/check-email" });
  const [typed, setTyped] = useState("");
  const resend = useResendVerification();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    resend.mutate((given ?? typed).trim());
  };
  return (
    <AuthLayout
      title={t("checkEmail.title")}
      footer={
        <Link to="/login" className="kv-link">
          {t("common.backToSignIn")}
        </Link>
      }
    >
      <form className="kv-form" onSubmit={submit} noValidate>
        {resend.isSuccess && <FormAlert tone="success">{t("checkEmail.resent")}</FormAlert>}
        {resend.isError && <FormAlert tone="error">{errorMessage(resend.error)}</FormAlert>}
        <p className="kv-auth__text">{given ? t("checkEmail.sentTo", { email: given }) : t("checkEmail.generic")}</p>
        {!given && (
          <TextField
            label={t("common.email")}
            type="email"
            autoComplete="email"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            error={resend.isError ? fieldErrors(resend.error).email : undefined}
          />
        )}
        <Button type="submit" variant="secondary" loading={resend.isPending}>
          {t("checkEmail.resend")}
        </Button>
      </form>
    </AuthLayout>
  );
}
