// The other ways in, under the sign-in and sign-up forms: Apple (on a Mac), Google and single sign-on.
// The web build runs them in this page; the desktop build hands them to the browser, which comes
// back through a korvel://auth link.
import { useState, type ReactNode } from "react";
import { Link } from "@tanstack/react-router";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { appleOffered, googleClientId, startAppleSignIn, startGoogleSignIn } from "../../lib/providerSignIn";
import { isDesktop, isMac } from "../../platform/platform";
import { FormAlert } from "./FormAlert";
import { AppleMark, GoogleMark, SsoMark } from "./providerMarks";

export interface OtherSignInProps {
  /** Where to land afterwards. */
  next: string;
  /** The typed e-mail, carried to single sign-on. */
  email?: string;
  /** A business sign-up: the company workspace a new account gets. */
  business?: { workspaceName: string };
}

function ProviderButton({ kind, mark, label, disabled, onClick }: {
  kind: "apple" | "google";
  mark: ReactNode;
  label: string;
  disabled?: boolean;
  onClick: () => void;
}) {
  return (
    <button type="button" className={`kv-provider kv-provider--${kind}`} disabled={disabled} onClick={onClick}>
      <span className="kv-provider__mark">{mark}</span>
      {label}
    </button>
  );
}

function SsoButton({ onClick, email, next }: { onClick?: () => void; email?: string; next?: string }) {
  const content = (
    <>
      <span className="kv-provider__mark">
        <SsoMark />
      </span>
      {t("login.continueSSO")}
    </>
  );
  if (onClick) {
    return (
      <button type="button" className="kv-provider kv-provider--sso" onClick={onClick}>
        {content}
      </button>
    );
  }
  // The landing goes along too, so a sign-in that was on its way somewhere (an invitation, the
  // desktop hand-off) still gets there through single sign-on.
  const search: { email?: string; redirect?: string } = {};
  if (email) search.email = email;
  if (next && next !== "/") search.redirect = next;
  return (
    <Link to="/sso" search={search} className="kv-provider kv-provider--sso">
      {content}
    </Link>
  );
}

function WebOtherSignIn({ next, email, business }: OtherSignInProps) {
  const [leaving, setLeaving] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const apple = appleOffered();
  const google = googleClientId() !== undefined;
  const sso = !business;
  if (!apple && !google && !sso) return null;
  const company = business?.workspaceName.trim();
  const blocked = leaving || (business !== undefined && !company);

  const go = async (start: (next: string, workspaceName?: string) => Promise<void>) => {
    setLeaving(true);
    setError(null);
    try {
      await start(next, company || undefined);
    } catch (e) {
      setLeaving(false);
      setError(e);
    }
  };

  return (
    <div className="kv-providers">
      <div className="kv-divider" style={{ width: "100%" }}>{t("login.or")}</div>
      {error !== null && <FormAlert tone="error">{errorMessage(error)}</FormAlert>}
      {apple && <ProviderButton kind="apple" mark={<AppleMark />} label={t("login.continueApple")} disabled={blocked} onClick={() => void go(startAppleSignIn)} />}
      {google && <ProviderButton kind="google" mark={<GoogleMark />} label={t("login.continueGoogle")} disabled={blocked} onClick={() => void go(startGoogleSignIn)} />}
      {sso && <SsoButton email={email} next={next} />}
    </div>
  );
}

function DesktopOtherSignIn({ email, business }: OtherSignInProps) {
  const [notice, setNotice] = useState<{ tone: "info" | "error"; text: string } | null>(null);
  // The browser hand-off does not carry a company name: a business sign-up starts on the web.
  if (business) return null;
  const start = async (via: "apple" | "google" | "sso") => {
    setNotice(null);
    try {
      const { startBrowserSignIn } = await import("../../lib/browserSignIn");
      await startBrowserSignIn(via, via === "sso" ? email || undefined : undefined);
      setNotice({ tone: "info", text: t("login.finishInBrowser") });
    } catch (e) {
      setNotice({ tone: "error", text: errorMessage(e) });
    }
  };
  return (
    <div className="kv-providers">
      <div className="kv-divider" style={{ width: "100%" }}>{t("login.or")}</div>
      {notice && <FormAlert tone={notice.tone}>{notice.text}</FormAlert>}
      {isMac() && <ProviderButton kind="apple" mark={<AppleMark />} label={t("login.continueApple")} onClick={() => void start("apple")} />}
      <ProviderButton kind="google" mark={<GoogleMark />} label={t("login.continueGoogle")} onClick={() => void start("google")} />
      <SsoButton onClick={() => void start("sso")} />
    </div>
  );
}

export function OtherSignIn(props: OtherSignInProps) {
  return isDesktop ? <DesktopOtherSignIn {...props} /> : <WebOtherSignIn {...props} />;
}
