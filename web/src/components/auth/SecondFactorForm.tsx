import { useRef, useState, type FormEvent } from "react";
import { Button, OneTimeCodeField, TextField } from "@korvel/ui";
import { errorCode, errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { loginSecondFactor, type MFAChallenge } from "../../lib/session";
import { FormAlert } from "./FormAlert";
import { useCodeAnswer } from "./useCodeAnswer";

export interface SecondFactorFormProps {
  challenge: MFAChallenge;
  onDone: () => void;
  /** Back to the first step; with a message when the attempt expired. */
  onRestart: (message?: string) => void;
}

type Answer = { code: string } | { recovery_code: string };

export function SecondFactorForm({ challenge, onDone, onRestart }: SecondFactorFormProps) {
  const recoveryOffered = challenge.methods.includes("recovery_code");
  const [mode, setMode] = useState<"code" | "recovery">("code");
  const [value, setValue] = useState("");
  const [error, setError] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const answer = useCodeAnswer();

  const send = async (body: Answer) => {
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      await loginSecondFactor(challenge.mfa_token, body);
    } catch (e) {
      running.current = false;
      setBusy(false);
      // An expired attempt cannot be answered any more: start again from the password.
      if (errorCode(e) === "invalid_mfa_token") onRestart(errorMessage(e));
      else setError(e);
      throw e;
    }
    onDone();
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (running.current) return;
    void send(mode === "code" ? { code: value } : { recovery_code: value.trim() }).catch(() => undefined);
  };

  const switchMode = () => {
    setMode(mode === "code" ? "recovery" : "code");
    setValue("");
    setError(null);
  };

  return (
    <form className="kv-form" onSubmit={submit} noValidate>
      {error !== null && <FormAlert tone="error">{errorMessage(error)}</FormAlert>}
      <p className="kv-auth__text">{t(mode === "code" ? "mfa.intro" : "mfa.introRecovery")}</p>
      {mode === "code" ? (
        <OneTimeCodeField
          fieldLabel={t("mfa.code")}
          label={t("mfa.code")}
          verifiedLabel={t("mfa.verified")}
          value={value}
          onChange={setValue}
          autoFocus
          // A second completion while one request runs sends nothing: the row returns to typing.
          onComplete={(code) => (running.current ? undefined : answer(() => send({ code })))}
        />
      ) : (
        <TextField
          label={t("mfa.recoveryCode")}
          value={value}
          onChange={(e) => setValue(e.target.value)}
          autoComplete="off"
          autoCapitalize="off"
          spellCheck={false}
          autoFocus
        />
      )}
      <Button type="submit" loading={busy}>
        {t("mfa.submit")}
      </Button>
      <div className="kv-auth__links">
        {recoveryOffered && (
          <Button variant="link" onClick={switchMode}>
            {t(mode === "code" ? "mfa.useRecovery" : "mfa.useApp")}
          </Button>
        )}
        <Button variant="link" onClick={() => onRestart()}>
          {t("mfa.startOver")}
        </Button>
      </div>
    </form>
  );
}
