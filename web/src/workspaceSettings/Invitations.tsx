// The Invitations section: invite someone by e-mail (the link works once, for that address) or make a
// link anyone signed in can use until it expires; the pending invitations, each with "Revoke".
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, TextField } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { Section } from "../components/frame";
import { formatDate, t } from "../lib/messages";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import { Select } from "../components/Select";
import { type SectionProps } from "./parts";
import { invitationsQuery, useInvite, useRevokeInvitation, type Invitation } from "./queries";
import { roleLabel, rolesOffered } from "./roles";

function InvitationRow({ invitation, onRevoke, busy }: { invitation: Invitation; onRevoke: () => void; busy: boolean }) {
  return (
    <li className="kv-settings-item">
      <span className="kv-settings-item__text">
        {t("workspaceAdmin.invitations.item", {
          who: invitation.email || t("workspaceAdmin.invitations.link"),
          role: roleLabel(invitation.role),
          date: formatDate(invitation.expires_at),
        })}
      </span>
      <Button variant="secondary" size="sm" loading={busy} onClick={onRevoke}>
        {t("workspaceAdmin.invitations.revoke")}
      </Button>
    </li>
  );
}

export function Invitations({ workspace, adding }: SectionProps) {
  const id = workspace.id;
  const pending = useQuery(invitationsQuery(id));
  const [email, setEmail] = useState("");
  const [role, setRole] = useState("member");
  // A new link lives only here, until the next invitation or until the section closes.
  const [link, setLink] = useState<string | null>(null);
  const invite = useInvite(id, {
    onMutate: () => setLink(null),
    onSuccess: (answer) => {
      if (answer.email) setEmail("");
      else if (answer.link) setLink(answer.link);
    },
  });
  const revoke = useRevokeInvitation(id);
  const sending = invite.isPending && invite.variables.email !== undefined;
  const linking = invite.isPending && invite.variables.email === undefined;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (email.includes("@")) invite.mutate({ role, email: email.trim() });
  };
  return (
    <Section title={t("workspaceAdmin.invitations.title")} description={t("workspaceAdmin.invitations.description")}>
      <SettingsBox>
        <Failure error={firstFailure(invite.error, revoke.error)} />
        {link !== null && (
          <FormAlert tone="success">
            {t("workspaceAdmin.invitations.shareLink")} <code className="kv-settings-secret">{link}</code>
          </FormAlert>
        )}
        <form className="kv-settings-form" onSubmit={submit} noValidate>
          <div className="kv-ws-field-row">
            <TextField
              label={t("workspaceAdmin.invitations.email")}
              type="email"
              autoComplete="off"
              autoFocus={adding}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
            <Select
              className="kv-ws-picker"
              label={t("workspaceAdmin.invitations.role")}
              value={role}
              onChange={setRole}
              options={rolesOffered(workspace.role).map((r) => ({ value: r, label: roleLabel(r) }))}
            />
          </div>
          <div className="kv-settings-actions">
            <Button type="submit" disabled={!email.includes("@") || linking} loading={sending}>
              {t("workspaceAdmin.invitations.send")}
            </Button>
            <Button variant="secondary" disabled={sending} loading={linking} onClick={() => invite.mutate({ role })}>
              {t("workspaceAdmin.invitations.createLink")}
            </Button>
          </div>
        </form>
        {(pending.data ?? []).length > 0 && <h3 className="kv-settings-subtitle">{t("workspaceAdmin.invitations.pending")}</h3>}
        <ul className="kv-settings-list" aria-label={t("workspaceAdmin.invitations.pending")}>
          {(pending.data ?? []).map((inv) => (
            <InvitationRow key={inv.id} invitation={inv} busy={revoke.isPending && revoke.variables === inv.id} onRevoke={() => revoke.mutate(inv.id)} />
          ))}
        </ul>
      </SettingsBox>
    </Section>
  );
}
