// Personal API tokens for scripts, bots and the companion's sync on servers. A new token's value is
// shown once and held only in this part's state, not in the query cache (the creation's answer is not
// kept as its result), never in storage or a log; it goes when the next creation starts or the
// section closes.
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, Checkbox, TextField } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { StepUp } from "../components/auth/StepUp";
import { Section } from "../components/frame";
import { t, type MessageKey } from "../lib/messages";
import { meQuery } from "../lib/queries";
import { Failure, firstFailure, lastUsed, SettingsBox, twoFactorOn } from "../components/boxes";
import { apiTokensQuery, useCreateApiToken, useRevokeApiToken, type ApiToken } from "./queries";

/** The scopes a token may get, in the order they are offered. */
export const TOKEN_SCOPES: readonly { scope: string; label: MessageKey }[] = [
  { scope: "vaults:read", label: "settings.tokenScope.vaultsRead" },
  { scope: "vaults:write", label: "settings.tokenScope.vaultsWrite" },
  { scope: "notes:create", label: "settings.tokenScope.notesCreate" },
  { scope: "notes:edit", label: "settings.tokenScope.notesEdit" },
  { scope: "folders:create", label: "settings.tokenScope.foldersCreate" },
  { scope: "folders:edit", label: "settings.tokenScope.foldersEdit" },
  { scope: "templates:edit", label: "settings.tokenScope.templatesEdit" },
  { scope: "sync", label: "settings.tokenScope.sync" },
  { scope: "kb:query", label: "settings.tokenScope.kbQuery" },
];

const MAX_NAME = 100;

function TokenRow({ token, busy, onRevoke }: { token: ApiToken; busy: boolean; onRevoke: () => void }) {
  return (
    <li className="kv-settings-item">
      <div className="kv-settings-item__text">
        <div className="kv-settings-item__title">
          {token.name} <code className="kv-settings-prefix">{token.prefix}…</code>
        </div>
        <div className="kv-settings-item__meta">
          {t("settings.tokens.meta", { scopes: token.scopes.join(", "), when: lastUsed(token.last_used_at) })}
        </div>
      </div>
      <Button variant="secondary" size="sm" loading={busy} onClick={onRevoke}>
        {t("settings.tokens.revoke")}
      </Button>
    </li>
  );
}

interface Draft {
  name: string;
  scopes: string[];
}

function CreateForm({ draft, onChange, onCreate, busy }: {
  draft: Draft;
  onChange: (draft: Draft) => void;
  onCreate: () => void;
  busy: boolean;
}) {
  const ready = draft.name.trim() !== "" && draft.scopes.length > 0;
  const tick = (scope: string, on: boolean) => {
    // A ticked scope joins the end of the chosen list.
    const rest = draft.scopes.filter((s) => s !== scope);
    onChange({ ...draft, scopes: on ? [...rest, scope] : rest });
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (ready) onCreate();
  };
  return (
    <form className="kv-settings-form" onSubmit={submit} noValidate>
      <TextField
        label={t("settings.tokens.name")}
        maxLength={MAX_NAME}
        autoComplete="off"
        value={draft.name}
        onChange={(e) => onChange({ ...draft, name: e.target.value })}
      />
      <fieldset className="kv-settings-scopes">
        <legend className="kv-field__label">{t("settings.tokens.permissions")}</legend>
        {TOKEN_SCOPES.map(({ scope, label }) => (
          <Checkbox key={scope} label={t(label)} checked={draft.scopes.includes(scope)} onCheckedChange={(on) => tick(scope, on === true)} />
        ))}
      </fieldset>
      <Button type="submit" disabled={!ready} loading={busy}>
        {t("settings.tokens.create")}
      </Button>
    </form>
  );
}

export function ApiTokens() {
  const me = useQuery(meQuery);
  const tokens = useQuery(apiTokensQuery);
  const [draft, setDraft] = useState<Draft>({ name: "", scopes: ["vaults:read"] });
  const [shown, setShown] = useState<string | null>(null);
  const create = useCreateApiToken((value) => {
    setShown(value);
    setDraft((d) => ({ ...d, name: "" }));
  });
  const revoke = useRevokeApiToken();
  const start = () => {
    setShown(null);
    create.mutation.mutate({ name: draft.name.trim(), scopes: draft.scopes });
  };
  return (
    <Section title={t("settings.tokens.title")} description={t("settings.tokens.description")}>
      <SettingsBox>
        {shown !== null && (
          <FormAlert tone="success">
            {t("settings.tokens.copyNow")} <code className="kv-settings-secret">{shown}</code>
          </FormAlert>
        )}
        <Failure error={firstFailure(create.mutation.error, revoke.error, tokens.error)} />
        {tokens.data && tokens.data.length > 0 && (
          <ul className="kv-settings-list" aria-label={t("settings.tokens.list")}>
            {tokens.data.map((token) => (
              <TokenRow
                key={token.id}
                token={token}
                busy={revoke.isPending && revoke.variables === token.id}
                onRevoke={() => revoke.mutate(token.id)}
              />
            ))}
          </ul>
        )}
        {create.needsStepUp ? (
          <StepUp twoFactor={twoFactorOn(me.data)} onConfirmed={create.resume} />
        ) : (
          <CreateForm draft={draft} onChange={setDraft} onCreate={start} busy={create.mutation.isPending} />
        )}
      </SettingsBox>
    </Section>
  );
}
