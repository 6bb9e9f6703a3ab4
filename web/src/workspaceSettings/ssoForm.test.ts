import { describe, expect, it } from "vitest";
import type { SsoConnection } from "./queries";
import { canEnforce, formFromConnection, insecureFields, readyToSave, redirectUri, saveBody, type SSOForm } from "./ssoForm";

const OIDC: SsoConnection = { protocol: "oidc", issuer: "https://idp.example.com", client_id: "korvel", enforced: false, tested_at: "2024-05-01T10:00:00Z" };
const SAML: SsoConnection = {
  protocol: "saml", issuer: "https://saml.example.com/idp", client_id: "", enforced: true,
  saml: { metadata_url: "https://api/sp/metadata", acs_url: "https://api/sp/acs" },
};

const edit = (saved: SsoConnection | null, change: Partial<SSOForm>): SSOForm => ({ ...formFromConnection(saved), ...change });

describe("single sign-on form", () => {
  it("mirrors the saved connection without any secret, and starts on OpenID Connect with none", () => {
    expect(formFromConnection(null)).toEqual({
      protocol: "oidc", issuer: "", client_id: "", client_secret: "", idp_metadata: "", idp_metadata_url: "", enforced: false,
    });
    expect(formFromConnection(OIDC)).toMatchObject({ protocol: "oidc", issuer: "https://idp.example.com", client_id: "korvel", client_secret: "" });
    // A SAML provider's name is not an OpenID issuer.
    expect(formFromConnection(SAML)).toMatchObject({ protocol: "saml", issuer: "", enforced: true });
  });

  it.each([
    ["nothing saved: issuer, client id and secret needed", null, {}, false],
    ["nothing saved, all three typed", null, { issuer: "https://idp.example.com", client_id: "k", client_secret: "s" }, true],
    ["saved OpenID saved again without the secret", OIDC, { client_id: "other" }, true],
    ["saved OpenID to SAML and back needs nothing new", OIDC, { protocol: "saml" as const }, false],
    ["saved OpenID to SAML and back", OIDC, { protocol: "oidc" as const }, true],
    ["saved SAML to OpenID needs a secret", SAML, { protocol: "oidc" as const, issuer: "https://idp.example.com", client_id: "k" }, false],
    ["saved SAML to OpenID with a secret", SAML, { protocol: "oidc" as const, issuer: "https://idp.example.com", client_id: "k", client_secret: "s" }, true],
    ["saved SAML saved again as it is", SAML, { enforced: false }, true],
    ["new SAML needs metadata", null, { protocol: "saml" as const, idp_metadata: "  " }, false],
    ["new SAML with metadata XML", null, { protocol: "saml" as const, idp_metadata: "<EntityDescriptor/>" }, true],
    ["an http issuer", null, { issuer: "http://idp.example.com", client_id: "k", client_secret: "s" }, false],
    ["an http metadata URL, even for the saved SAML", SAML, { idp_metadata_url: "http://idp.example.com/meta" }, false],
  ])("%s", (_name, saved, change, ready) => {
    expect(readyToSave(edit(saved, change), saved)).toBe(ready);
  });

  it("names the address fields that are not https", () => {
    expect(insecureFields(edit(null, { issuer: "idp.example.com" }))).toEqual(["issuer"]);
    expect(insecureFields(edit(null, { issuer: "  https://idp.example.com " }))).toEqual([]);
    expect(insecureFields(edit(null, { protocol: "saml", idp_metadata_url: "ftp://x" }))).toEqual(["idp_metadata_url"]);
  });

  it("offers requiring SSO only over the saved, tested protocol", () => {
    expect(canEnforce(OIDC, edit(OIDC, {}))).toBe(true);
    expect(canEnforce(OIDC, edit(OIDC, { protocol: "saml" }))).toBe(false);
    expect(canEnforce(SAML, edit(SAML, {}))).toBe(false);
    expect(canEnforce(null, edit(null, {}))).toBe(false);
  });

  it("sends trimmed addresses, the secret only when typed, and never asks to require an untested connection", () => {
    expect(saveBody(edit(OIDC, { issuer: " https://idp.example.com/ ", client_id: " k ", enforced: true }), OIDC)).toEqual({
      protocol: "oidc", enforced: true, issuer: "https://idp.example.com/", client_id: "k",
    });
    expect(saveBody(edit(null, { issuer: "https://i", client_id: "k", client_secret: " s ", enforced: true }), null)).toEqual({
      protocol: "oidc", enforced: false, issuer: "https://i", client_id: "k", client_secret: " s ",
    });
    expect(saveBody(edit(SAML, { idp_metadata_url: " https://m ", idp_metadata: "  " }), SAML)).toEqual({
      protocol: "saml", enforced: false, idp_metadata_url: "https://m",
    });
  });

  it("gives the saved redirect address, else the web interface's callback", () => {
    expect(redirectUri(null, "https://app.example.com")).toBe("https://app.example.com/sso/callback");
    expect(redirectUri({ ...OIDC, redirect_url: "https://id.example.com/cb" }, "https://app.example.com")).toBe("https://id.example.com/cb");
  });
});
