// The Single sign-on section: the workspace's identity provider over OpenID Connect or SAML 2.0, what
// to register with it, and whether SSO is required. The form mirrors the saved connection until it is
// edited; a client secret exists here only while it is being typed.
import { useId, useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, Switch, TextField } from "@korvel/ui";
import { Section } from "../components/frame";
import { webAppUrl } from "../lib/config";
import { formatDateTime, t } from "../lib/messages";
import { isDesktop } from "../platform/platform";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import { Select } from "../components/Select";
import { SavedNote, type SectionProps } from "./parts";
import { ssoQuery, useRemoveSso, useSaveSso, type SsoConnection } from "./queries";
import {
  canEnforce, enforcedSetting, formFromConnection, insecureFields, isSame, readyToSave, redirectUri, saveBody, type SSOForm,
} from "./ssoForm";

// Password managers leave a field alone that says so; the secret is for the identity provider, not a login.
const NOT_A_LOGIN = { "data-1p-ignore": "", "data-lpignore": "true", "data-bwignore": "", "data-form-type": "other" } as const;

function ServiceProvider({ saved, form }: { saved: SsoConnection | null; form: SSOForm }) {
  if (isSame(saved, form) && saved.saml) {
    return (
      <div className="kv-ws-sp">
        <p className="kv-settings-text">{t("workspaceAdmin.sso.register")}</p>
        <dl aria-label={t("workspaceAdmin.sso.serviceProvider")}>
          <dt>{t("workspaceAdmin.sso.entityId")}</dt>
          <dd>
            <code className="kv-settings-secret">{saved.saml.metadata_url}</code>
          </dd>
          <dt>{t("workspaceAdmin.sso.acs")}</dt>
          <dd>
            <code className="kv-settings-secret">{saved.saml.acs_url}</code>
          </dd>
        </dl>
      </div>
    );
  }
  if (form.protocol !== "oidc") return null;
  // The sign-in comes back to the web interface, also for the desktop program's sign-in.
  const origin = isDesktop ? webAppUrl() : window.location.origin;
  return (
    <div className="kv-ws-sp">
      <p className="kv-settings-text">{t("workspaceAdmin.sso.redirectUri")}</p>
      <code className="kv-settings-secret">{redirectUri(saved, origin)}</code>
    </div>
  );
}

function MetadataXml({ value, onChange }: { value: string; onChange: (text: string) => void }) {
  const id = useId();
  return (
    <div className="kv-field">
      <label className="kv-field__label" htmlFor={id}>
        {t("workspaceAdmin.sso.metadataXml")}
      </label>
      <textarea id={id} className="kv-input kv-ws-mono" rows={4} spellCheck={false} value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

function ProtocolFields({ saved, form, edit }: { saved: SsoConnection | null; form: SSOForm; edit: (change: Partial<SSOForm>) => void }) {
  const insecure = insecureFields(form);
  const httpsOnly = (field: (typeof insecure)[number]) => (insecure.includes(field) ? t("workspaceAdmin.httpsOnly") : undefined);
  if (form.protocol === "oidc") {
    return (
      <>
        <TextField
          label={t("workspaceAdmin.sso.issuerUrl")}
          placeholder={t("workspaceAdmin.sso.issuerPlaceholder")}
          inputMode="url"
          autoComplete="off"
          value={form.issuer}
          onChange={(e) => edit({ issuer: e.target.value })}
          error={httpsOnly("issuer")}
        />
        <TextField label={t("workspaceAdmin.sso.clientId")} autoComplete="off" value={form.client_id} onChange={(e) => edit({ client_id: e.target.value })} />
        <TextField
          label={t("workspaceAdmin.sso.clientSecret")}
          type="password"
          autoComplete="off"
          placeholder={isSame(saved, form) ? t("workspaceAdmin.sso.secretSaved") : undefined}
          value={form.client_secret}
          onChange={(e) => edit({ client_secret: e.target.value })}
          {...NOT_A_LOGIN}
        />
      </>
    );
  }
  return (
    <>
      {isSame(saved, form) && <p className="kv-settings-text">{t("workspaceAdmin.sso.identityProvider", { issuer: saved.issuer })}</p>}
      <TextField
        label={t("workspaceAdmin.sso.metadataUrl")}
        placeholder={t("workspaceAdmin.sso.metadataUrlPlaceholder")}
        inputMode="url"
        autoComplete="off"
        value={form.idp_metadata_url}
        onChange={(e) => edit({ idp_metadata_url: e.target.value })}
        error={httpsOnly("idp_metadata_url")}
      />
      <MetadataXml value={form.idp_metadata} onChange={(idp_metadata) => edit({ idp_metadata })} />
    </>
  );
}

function Enforce({ saved, form, edit }: { saved: SsoConnection | null; form: SSOForm; edit: (change: Partial<SSOForm>) => void }) {
  const usable = canEnforce(saved, form);
  return (
    <div className="kv-ws-enforce">
      <Switch label={t("workspaceAdmin.sso.enforce")} checked={enforcedSetting(form, saved)} disabled={!usable} onCheckedChange={(enforced) => edit({ enforced })} />
      <p className="kv-settings-text">
        {usable && saved?.tested_at
          ? t("workspaceAdmin.sso.lastSignIn", { time: formatDateTime(saved.tested_at) })
          : t("workspaceAdmin.sso.testFirst")}
      </p>
    </div>
  );
}

function SsoSettings({ workspaceId, saved }: { workspaceId: string; saved: SsoConnection | null }) {
  // Null while untouched: the form then mirrors the saved connection.
  const [edited, setEdited] = useState<SSOForm | null>(null);
  const [justSaved, setJustSaved] = useState(false);
  const form = edited ?? formFromConnection(saved);
  const edit = (change: Partial<SSOForm>) => {
    setEdited({ ...form, ...change });
    setJustSaved(false);
  };
  const save = useSaveSso(workspaceId, {
    onSuccess: () => {
      setEdited(null);
      setJustSaved(true);
    },
  });
  const remove = useRemoveSso(workspaceId, {
    onSuccess: () => {
      setEdited(null);
      setJustSaved(false);
    },
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (edited && readyToSave(form, saved)) save.mutate(saveBody(form, saved));
  };
  return (
    <SettingsBox>
      <Failure error={firstFailure(save.error, remove.error)} />
      <ServiceProvider saved={saved} form={form} />
      <form className="kv-settings-form" aria-label={t("workspaceAdmin.sso.title")} onSubmit={submit} noValidate>
        <Select
          className="kv-ws-picker"
          label={t("workspaceAdmin.sso.protocol")}
          value={form.protocol}
          onChange={(picked) => edit({ protocol: picked === "saml" ? "saml" : "oidc" })}
          options={[
            { value: "oidc", label: t("workspaceAdmin.sso.oidc") },
            { value: "saml", label: t("workspaceAdmin.sso.saml") },
          ]}
        />
        <ProtocolFields saved={saved} form={form} edit={edit} />
        <p className="kv-settings-text">{t("workspaceAdmin.sso.inviteOnly")}</p>
        <Enforce saved={saved} form={form} edit={edit} />
        <div className="kv-settings-actions">
          <Button type="submit" disabled={!edited || !readyToSave(form, saved)} loading={save.isPending}>
            {t(saved ? "workspaceAdmin.save" : "workspaceAdmin.sso.connect")}
          </Button>
          {saved && (
            <Button variant="secondary" loading={remove.isPending} onClick={() => remove.mutate()}>
              {t("workspaceAdmin.sso.remove")}
            </Button>
          )}
          {justSaved && <SavedNote />}
        </div>
      </form>
    </SettingsBox>
  );
}

export function SingleSignOn({ workspace }: SectionProps) {
  const sso = useQuery(ssoQuery(workspace.id));
  return (
    <Section title={t("workspaceAdmin.sso.title")} description={t("workspaceAdmin.sso.description")}>
      {/* A failed read shows the form as if no connection were saved. */}
      {!sso.isPending && <SsoSettings workspaceId={workspace.id} saved={sso.data ?? null} />}
    </Section>
  );
}
