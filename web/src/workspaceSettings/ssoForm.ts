// The single sign-on form's rules: what it shows before an edit, when it may be saved, and what a
// save sends. A saved client secret is never read back: the form only ever holds one being typed.
import type { SsoConnection } from "./queries";

export type SsoProtocol = SsoConnection["protocol"];

export interface SSOForm {
  protocol: SsoProtocol;
  issuer: string;
  client_id: string;
  client_secret: string;
  idp_metadata: string;
  idp_metadata_url: string;
  enforced: boolean;
}

/** The form as it mirrors the saved connection (or none). */
export function formFromConnection(saved: SsoConnection | null): SSOForm {
  const protocol = saved?.protocol ?? "oidc";
  return {
    protocol,
    issuer: protocol === "oidc" ? (saved?.issuer ?? "") : "",
    client_id: saved?.client_id ?? "",
    client_secret: "",
    idp_metadata: "",
    idp_metadata_url: "",
    enforced: saved?.enforced ?? false,
  };
}

/** Whether a connection is saved and the form is of its protocol. */
export function isSame(saved: SsoConnection | null, form: SSOForm): saved is SsoConnection {
  return saved !== null && saved.protocol === form.protocol;
}

/**
 * Addresses the server fetches from (the OpenID issuer's discovery document, the SAML metadata) must
 * be https: over plain http anyone on the way could hand it another identity provider.
 */
export const isHttps = (address: string): boolean => address.startsWith("https://");

/** The address fields whose text is not an https address, for the form to say so. */
export function insecureFields(form: SSOForm): ("issuer" | "idp_metadata_url")[] {
  if (form.protocol === "oidc") return form.issuer.trim() !== "" && !isHttps(form.issuer.trim()) ? ["issuer"] : [];
  const url = form.idp_metadata_url.trim();
  return url !== "" && !isHttps(url) ? ["idp_metadata_url"] : [];
}

export function readyToSave(form: SSOForm, saved: SsoConnection | null): boolean {
  if (insecureFields(form).length > 0) return false;
  if (form.protocol === "oidc") {
    return form.issuer.trim() !== "" && form.client_id.trim() !== "" && (isSame(saved, form) || form.client_secret !== "");
  }
  return isSame(saved, form) || form.idp_metadata.trim() !== "" || form.idp_metadata_url.trim() !== "";
}

/** Requiring SSO is offered once someone has signed in over the saved connection of this protocol. */
export function canEnforce(saved: SsoConnection | null, form: SSOForm): boolean {
  return isSame(saved, form) && !!saved.tested_at;
}

/**
 * Whether SSO is to be required, as the switch shows it and a save sends it. Only a connection someone
 * has signed in over can be required (an untested one could lock everyone out), so while the switch is
 * disabled it shows off, and off is what a save sends: the screen never says other than is saved.
 */
export function enforcedSetting(form: SSOForm, saved: SsoConnection | null): boolean {
  return form.enforced && canEnforce(saved, form);
}

/** What a save sends. */
export function saveBody(form: SSOForm, saved: SsoConnection | null): Record<string, unknown> {
  const body: Record<string, unknown> = { protocol: form.protocol, enforced: enforcedSetting(form, saved) };
  if (form.protocol === "oidc") {
    body.issuer = form.issuer.trim();
    body.client_id = form.client_id.trim();
    if (form.client_secret !== "") body.client_secret = form.client_secret;
    return body;
  }
  if (form.idp_metadata_url.trim() !== "") body.idp_metadata_url = form.idp_metadata_url.trim();
  if (form.idp_metadata.trim() !== "") body.idp_metadata = form.idp_metadata.trim();
  return body;
}

/** Where the identity provider sends people back: the saved address, else the web interface's own. */
export function redirectUri(saved: SsoConnection | null, webOrigin: string): string {
  return saved?.redirect_url || `${webOrigin}/sso/callback`;
}
