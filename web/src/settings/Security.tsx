// The security section: a new password, then two-step verification.
import type { FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, TextField } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { PasswordStrength } from "../components/auth/PasswordStrength";
import { StepUp } from "../components/auth/StepUp";
import { useStepUpAction } from "../components/auth/useStepUpAction";
import { useNewPassword } from "../components/auth/useNewPassword";
import { Section } from "../components/frame";
import { fieldErrors } from "../lib/api";
import { t } from "../lib/messages";
import { meQuery, type Account } from "../lib/queries";
import { Failure, SettingsBox, twoFactorOn } from "../components/boxes";
import { changePassword } from "./queries";
import { TwoFactor } from "./TwoFactor";

function PasswordForm({ me }: { me: Account | undefined }) {
  // Words of the person's own that make a password easy to guess.
  const personal = me ? [me.email, me.name] : [];
  const fields = useNewPassword(personal);
  const { mutation, needsStepUp, resume } = useStepUpAction(changePassword, fields.clear);
  if (needsStepUp) return <StepUp twoFactor={twoFactorOn(me)} onConfirmed={resume} />;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (fields.check()) mutation.mutate(fields.password);
  };
  return (
    <form className="kv-settings-form" onSubmit={submit} noValidate>
      {mutation.isSuccess && <FormAlert tone="success">{t("settings.password.changed")}</FormAlert>}
      <Failure error={mutation.error} />
      <TextField
        label={t("settings.password.new")}
        description={t("settings.password.newHint")}
        type="password"
        autoComplete="new-password"
        value={fields.password}
        onChange={(e) => fields.setPassword(e.target.value)}
        error={fields.weak ? t("password.tooWeak") : fieldErrors(mutation.error).password}
      />
      <PasswordStrength password={fields.password} personal={personal} />
      <TextField
        label={t("settings.password.repeat")}
        type="password"
        autoComplete="new-password"
        value={fields.repeat}
        onChange={(e) => fields.setRepeat(e.target.value)}
        error={fields.mismatch ? t("settings.password.mismatch") : undefined}
      />
      <Button type="submit" loading={mutation.isPending}>
        {t("settings.password.submit")}
      </Button>
    </form>
  );
}

export function Security() {
  const me = useQuery(meQuery);
  return (
    <>
      <Section title={t("settings.password.title")} description={t("settings.password.description")}>
        <SettingsBox>
          <PasswordForm me={me.data} />
        </SettingsBox>
      </Section>
      <Section title={t("settings.twoFactor.title")} description={t("settings.twoFactor.description")}>
        <SettingsBox>
          <Failure error={me.error} />
          <TwoFactor me={me.data} />
        </SettingsBox>
      </Section>
    </>
  );
}
