// Create an account: personal, or business with its company workspace.
import { useState, type FormEvent } from "react";
import { Link, useNavigate, useSearch } from "@tanstack/react-router";
import { passwordAcceptable } from "@korvel/core";
import { Button, TextField } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { OtherSignIn } from "../components/auth/OtherSignIn";
import { PasswordStrength } from "../components/auth/PasswordStrength";
import { siteUrl } from "../lib/config";
import { errorMessage, fieldErrors } from "../lib/api";
import { t } from "../lib/messages";
import { useSignup } from "../lib/auth";

type Kind = "personal" | "business";

function KindSwitch({ kind, onChange }: { kind: Kind; onChange: (kind: Kind) => void }) {
  return (
    <div className="kv-segmented" role="radiogroup" aria-label={t("signup.kind")}>
      {(["personal", "business"] as const).map((k) => (
        <button key={k} type="button" role="radio" aria-checked={kind === k} className="kv-segmented__item" onClick={() => onChange(k)}>
          {t(k === "personal" ? "signup.kind.personal" : "signup.kind.business")}
        </button>
      ))}
    </div>
  );
}

export function SignupPage() {
  const { plan } = useSearch({ from: "/signup" });
  const navigate = useNavigate();
  const [kind, setKind] = useState<Kind>(plan === "business" ? "business" : "personal");
  const [company, setCompany] = useState("");
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [weak, setWeak] = useState(false);
  const business = kind === "business";
  const personal = [email, name];

  const signup = useSignup({ onSuccess: (_answer, body) => void navigate({ to: "/check-email", search: { email: body.email } }) });

  const submit = (e: FormEvent) => {
    e.preventDefault();
    // Saves a round trip only: the server applies the same rules and decides.
    if (!passwordAcceptable(password, personal)) {
      setWeak(true);
      return;
    }
    const body: Record<string, string> = { email: email.trim(), password };
    if (name.trim()) body.name = name.trim();
    if (business) body.workspace_name = company.trim();
    signup.mutate(body);
  };

  const fields = signup.isError ? fieldErrors(signup.error) : {};
  return (
    <AuthLayout
      title={t(business ? "signup.businessTitle" : "signup.title")}
      footer={
        <>
          {t("signup.haveAccount")}{" "}
          <Link to="/login" className="kv-link">
            {t("common.signIn")}
          </Link>
        </>
      }
    >
      <form className="kv-form" onSubmit={submit} noValidate>
        {signup.isError && <FormAlert tone="error">{errorMessage(signup.error)}</FormAlert>}
        <KindSwitch kind={kind} onChange={setKind} />
        {business && (
          <TextField
            label={t("signup.company")}
            description={t("signup.companyHint")}
            autoComplete="organization"
            maxLength={100}
            required
            value={company}
            onChange={(e) => setCompany(e.target.value)}
            error={fields.workspace_name}
          />
        )}
        <TextField
          label={t("signup.name")}
          description={t("signup.nameHint")}
          autoComplete="name"
          maxLength={200}
          value={name}
          onChange={(e) => setName(e.target.value)}
          error={fields.name}
        />
        <TextField
          label={t("common.email")}
          type="email"
          autoComplete="email"
          required
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          error={fields.email}
        />
        <TextField
          label={t("common.password")}
          description={t("signup.passwordHint")}
          type="password"
          autoComplete="new-password"
          minLength={10}
          required
          value={password}
          onChange={(e) => {
            setPassword(e.target.value);
            setWeak(false);
          }}
          error={weak ? t("password.tooWeak") : fields.password}
        />
        <PasswordStrength password={password} personal={personal} />
        <Button type="submit" loading={signup.isPending} disabled={business && !company.trim()}>
          {t("signup.submit")}
        </Button>
        <p className="kv-auth__text kv-auth__small">
          {t("signup.agreeBefore")}{" "}
          <a className="kv-link" href={siteUrl() + "/terms"} target="_blank" rel="noreferrer noopener">
            {t("signup.terms")}
          </a>{" "}
          {t("signup.agreeAnd")}{" "}
          <a className="kv-link" href={siteUrl() + "/privacy"} target="_blank" rel="noreferrer noopener">
            {t("signup.privacy")}
          </a>
          .
        </p>
      </form>
      <OtherSignIn next="/" business={business ? { workspaceName: company } : undefined} />
    </AuthLayout>
  );
}
