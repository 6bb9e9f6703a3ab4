// Sensitive changes need a fresh proof of identity when the server asks for one ("step_up_required"):
// the page shows this form in place of its own, confirms the password (and code) and runs the refused
// action again.
import "./auth.css";
import { useRef, useState, type FormEvent } from "react";
import { Button, OneTimeCodeField, TextField } from "@korvel/ui";
import { errorMessage, fieldErrors } from "../../lib/api";
import { t } from "../../lib/messages";
import { stepUp } from "../../lib/queries";
import { FormAlert } from "./FormAlert";
import { useCodeAnswer } from "./useCodeAnswer";

export interface StepUpProps {
  /** Whether the account has two-step verification, so a code is asked too. */
  twoFactor: boolean;
  onConfirmed: () => void;
}

export function StepUp({ twoFactor, onConfirmed }: StepUpProps) {
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState<unknown>(null);
  const [working, setWorking] = useState(false);
  const running = useRef(false);
  const answer = useCodeAnswer();

  const confirm = async (withCode: string) => {
    running.current = true;
    setWorking(true);
    setError(null);
    try {
      const body: { password: string; code?: string } = { password };
      if (twoFactor) body.code = withCode;
      await stepUp(body);
    } catch (e) {
      running.current = false;
      setWorking(false);
      setError(e);
      throw e;
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (running.current) return;
    // The spinner stays until the refused action has resumed.
    confirm(code).then(onConfirmed, () => undefined);
  };

  return (
    <form className="kv-step-up" onSubmit={submit} noValidate>
      <p className="kv-auth__text" style={{ textAlign: "left" }}>
        {t("settings.stepUp.intro")}
      </p>
      {error !== null && <FormAlert tone="error">{errorMessage(error)}</FormAlert>}
      <TextField
        label={t("settings.stepUp.currentPassword")}
        type="password"
        autoComplete="current-password"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
        error={error !== null ? fieldErrors(error).password : undefined}
        autoFocus
      />
      {twoFactor && (
        <OneTimeCodeField
          fieldLabel={t("settings.stepUp.code")}
          label={t("settings.stepUp.code")}
          verifiedLabel={t("mfa.verified")}
          value={code}
          onChange={setCode}
          // Only with a password typed and nothing running; otherwise the row returns to typing.
          onComplete={(digits) => (password === "" || running.current ? undefined : answer(() => confirm(digits), onConfirmed))}
        />
      )}
      <div>
        <Button type="submit" loading={working}>
          {t("settings.stepUp.confirm")}
        </Button>
      </div>
    </form>
  );
}
