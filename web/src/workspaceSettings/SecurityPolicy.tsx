// The Security policy section: rules for everyone who opens the workspace's vaults, admins included.
// Every control changes an edited copy; nothing is sent until "Save policy".
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, Checkbox, Switch } from "@korvel/ui";
import { Section } from "../components/frame";
import { t } from "../lib/messages";
import { Failure, SettingsBox } from "../components/boxes";
import { Select } from "../components/Select";
import { SavedNote, type SectionProps } from "./parts";
import { CLIENT_LABELS, MCP_LABELS, sessionOptions, withClient } from "./policy";
import { CLIENTS, MCP_MODES, policyQuery, useSavePolicy, type WorkspacePolicy } from "./queries";

function PolicyFields({ policy, savedHours, edit }: { policy: WorkspacePolicy; savedHours: number; edit: (change: Partial<WorkspacePolicy>) => void }) {
  return (
    <>
      <Switch label={t("workspaceAdmin.policy.requireTwoFactor")} checked={policy.require_two_factor} onCheckedChange={(on) => edit({ require_two_factor: on })} />
      <div>
        <Select
          className="kv-ws-picker"
          label={t("workspaceAdmin.policy.sessionLength")}
          value={String(policy.session_hours)}
          onChange={(hours) => edit({ session_hours: Number(hours) })}
          options={sessionOptions(savedHours)}
        />
        <p className="kv-field__description">{t("workspaceAdmin.policy.sessionHint")}</p>
      </div>
      <fieldset className="kv-settings-scopes">
        <legend className="kv-field__label">{t("workspaceAdmin.policy.allowedApps")}</legend>
        {CLIENTS.map((c) => (
          <Checkbox
            key={c}
            label={t(CLIENT_LABELS[c])}
            checked={policy.clients.includes(c)}
            onCheckedChange={(on) => edit({ clients: withClient(policy.clients, c, on === true) })}
          />
        ))}
      </fieldset>
      <Select
        className="kv-ws-picker"
        label={t("workspaceAdmin.policy.mcp")}
        value={policy.mcp}
        onChange={(mode) => edit({ mcp: MCP_MODES.find((m) => m === mode) ?? policy.mcp })}
        options={MCP_MODES.map((m) => ({ value: m, label: t(MCP_LABELS[m]) }))}
      />
      <Switch label={t("workspaceAdmin.policy.knowledgeBase")} checked={policy.knowledge_base} onCheckedChange={(on) => edit({ knowledge_base: on })} />
      <Switch label={t("workspaceAdmin.policy.drive")} checked={policy.drive} onCheckedChange={(on) => edit({ drive: on })} />
    </>
  );
}

function PolicyForm({ workspaceId, saved }: { workspaceId: string; saved: WorkspacePolicy }) {
  const [draft, setDraft] = useState<WorkspacePolicy | null>(null);
  const [justSaved, setJustSaved] = useState(false);
  const shown = draft ?? saved;
  const save = useSavePolicy(workspaceId, {
    onSuccess: () => {
      setDraft(null);
      setJustSaved(true);
    },
  });
  const edit = (change: Partial<WorkspacePolicy>) => {
    setDraft({ ...shown, ...change });
    setJustSaved(false);
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (draft && draft.clients.length > 0) save.mutate(draft);
  };
  return (
    <form className="kv-settings-form" aria-label={t("workspaceAdmin.policy.title")} onSubmit={submit} noValidate>
      <Failure error={save.error} />
      <PolicyFields policy={shown} savedHours={saved.session_hours} edit={edit} />
      <div className="kv-settings-actions">
        <Button type="submit" disabled={!draft || draft.clients.length === 0} loading={save.isPending}>
          {t("workspaceAdmin.policy.save")}
        </Button>
        {draft && (
          <Button
            variant="secondary"
            onClick={() => {
              setDraft(null);
              save.reset();
            }}
          >
            {t("workspaceAdmin.cancel")}
          </Button>
        )}
        {justSaved && <SavedNote />}
      </div>
    </form>
  );
}

export function SecurityPolicy({ workspace }: SectionProps) {
  const policy = useQuery(policyQuery(workspace.id));
  if (!policy.data) return null;
  return (
    <Section title={t("workspaceAdmin.policy.title")} description={t("workspaceAdmin.policy.description")}>
      <SettingsBox>
        <PolicyForm workspaceId={workspace.id} saved={policy.data} />
      </SettingsBox>
    </Section>
  );
}
