// Two-step verification with an authenticator app: setting it up from a QR code, confirming with the
// app's first code, new recovery codes and turning it off. The key, the drawing and the codes live
// only while the section is open.
import { useState } from "react";
import { toString as qrSvg } from "qrcode";
import { Button, OneTimeCodeField } from "@korvel/ui";
import { StepUp } from "../components/auth/StepUp";
import { useStepUpAction } from "../components/auth/useStepUpAction";
import { useCodeAnswer } from "../components/auth/useCodeAnswer";
import { t } from "../lib/messages";
import type { Account } from "../lib/queries";
import { Failure, firstFailure, twoFactorOn } from "../components/boxes";
import { beginTwoFactor, newRecoveryCodes, useConfirmTwoFactor, useTurnOffTwoFactor } from "./queries";

interface Setup {
  secret: string;
  uri: string;
  /** The QR code of `uri` as an SVG data address. */
  qr: string;
}

async function startSetup(): Promise<Setup> {
  const answer = await beginTwoFactor();
  const svg = await qrSvg(answer.otpauth_uri, { type: "svg", margin: 1 });
  return { secret: answer.secret, uri: answer.otpauth_uri, qr: "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg) };
}

function RecoveryCodes({ codes }: { codes: string[] }) {
  return (
    <div className="kv-settings-codes">
      <p className="kv-settings-text">{t("settings.twoFactor.saveCodes")}</p>
      <ul className="kv-settings-codes__list kv-selectable" aria-label={t("settings.twoFactor.recoveryCodes")}>
        {codes.map((code) => (
          <li key={code}>{code}</li>
        ))}
      </ul>
    </div>
  );
}

function SetupUnderWay({ setup, onClose, onCodes }: { setup: Setup; onClose: () => void; onCodes: (codes: string[]) => void }) {
  const [code, setCode] = useState("");
  const answer = useCodeAnswer();
  const confirm = useConfirmTwoFactor({ onSuccess: (codes) => onCodes(codes) });
  const close = () => {
    setCode("");
    onClose();
  };
  return (
    <div className="kv-settings-setup">
      <Failure error={confirm.error} />
      <p className="kv-settings-text">{t("settings.twoFactor.scan")}</p>
      <img className="kv-settings-qr" src={setup.qr} width={176} height={176} alt={t("settings.twoFactor.qrCode")} />
      <p className="kv-settings-text">{t("settings.twoFactor.manualKey")}</p>
      <input className="kv-input kv-settings-key" readOnly value={setup.secret} aria-label={t("settings.twoFactor.setupKey")} />
      <OneTimeCodeField
        fieldLabel={t("settings.twoFactor.codeFromApp")}
        label={t("settings.twoFactor.codeFromApp")}
        verifiedLabel={t("mfa.verified")}
        value={code}
        onChange={setCode}
        onComplete={(digits) => (confirm.isPending ? undefined : answer(() => confirm.mutateAsync(digits), close))}
      />
      <div className="kv-settings-actions">
        <Button disabled={code.length !== 6} loading={confirm.isPending} onClick={() => confirm.mutate(code, { onSuccess: close })}>
          {t("settings.twoFactor.turnOn")}
        </Button>
        <Button variant="secondary" onClick={close}>
          {t("settings.twoFactor.cancel")}
        </Button>
      </div>
    </div>
  );
}

export function TwoFactor({ me }: { me: Account | undefined }) {
  const [setup, setSetup] = useState<Setup | null>(null);
  const [codes, setCodes] = useState<string[] | null>(null);
  const begin = useStepUpAction(startSetup, setSetup);
  const renew = useStepUpAction(newRecoveryCodes, setCodes);
  const turnOff = useTurnOffTwoFactor();
  const on = twoFactorOn(me);
  const waiting = [begin, renew, turnOff].find((action) => action.needsStepUp);

  let body;
  if (waiting) {
    body = <StepUp twoFactor={on} onConfirmed={waiting.resume} />;
  } else if (setup) {
    body = <SetupUnderWay setup={setup} onClose={() => setSetup(null)} onCodes={setCodes} />;
  } else if (on) {
    body = (
      <>
        <p className="kv-settings-on">{t("settings.twoFactor.isOn")}</p>
        <div className="kv-settings-actions">
          <Button variant="secondary" loading={renew.mutation.isPending} onClick={() => renew.mutation.mutate(undefined)}>
            {t("settings.twoFactor.newCodes")}
          </Button>
          <Button variant="danger" loading={turnOff.mutation.isPending} onClick={() => turnOff.mutation.mutate(undefined)}>
            {t("settings.twoFactor.turnOff")}
          </Button>
        </div>
      </>
    );
  } else if (me) {
    body = (
      <Button loading={begin.mutation.isPending} onClick={() => begin.mutation.mutate(undefined)}>
        {t("settings.twoFactor.setUp")}
      </Button>
    );
  }
  return (
    <>
      <Failure error={firstFailure(begin.mutation.error, turnOff.mutation.error, renew.mutation.error)} />
      {codes && <RecoveryCodes codes={codes} />}
      {body}
    </>
  );
}
