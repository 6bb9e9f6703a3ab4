// The "Your data" section: a download of everything, and deleting the account.
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { Button, TextField } from "@korvel/ui";
import { Section } from "../components/frame";
import { StepUp } from "../components/auth/StepUp";
import { useStepUpAction } from "../components/auth/useStepUpAction";
import { t } from "../lib/messages";
import { meQuery, useDownload, workspacesQuery, type Workspace } from "../lib/queries";
import { logout } from "../lib/session";
import { Failure, SettingsBox, twoFactorOn } from "../components/boxes";
import { deleteAccount } from "./queries";

const EXPORT_NAME = "korvel-export.zip";

function Download() {
  const download = useDownload("/v1/me/export", EXPORT_NAME);
  return (
    <Section title={t("settings.data.downloadTitle")} description={t("settings.data.downloadDescription")}>
      <SettingsBox>
        <Failure error={download.error} />
        <Button variant="secondary" loading={download.isPending} onClick={() => download.mutate()}>
          {t("settings.data.downloadAll")}
        </Button>
      </SettingsBox>
    </Section>
  );
}

/** Whether the typed confirmation is the phrase, whatever its case and the blanks around it. */
export function confirmsDeletion(typed: string): boolean {
  return typed.trim().toLowerCase() === t("settings.data.deletePhrase");
}

function DeleteForm() {
  const navigate = useNavigate();
  const me = useQuery(meQuery);
  const [typed, setTyped] = useState("");
  const { mutation, needsStepUp, resume } = useStepUpAction(
    deleteAccount,
    async () => {
      try {
        await logout();
      } finally {
        void navigate({ to: "/login" });
      }
    },
  );
  if (needsStepUp) return <StepUp twoFactor={twoFactorOn(me.data)} onConfirmed={resume} />;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (confirmsDeletion(typed)) mutation.mutate(undefined);
  };
  return (
    <form className="kv-settings-form" aria-label={t("settings.data.deleteForm")} onSubmit={submit} noValidate>
      <Failure error={mutation.error} />
      <TextField
        label={t("settings.data.typeToConfirm", { phrase: t("settings.data.deletePhrase") })}
        autoComplete="off"
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
      />
      <Button type="submit" variant="danger" disabled={!confirmsDeletion(typed)} loading={mutation.isPending}>
        {t("settings.data.deleteSubmit")}
      </Button>
    </form>
  );
}

/** The first workspace where the person is admin or member: such an account belongs to a company. */
function companyOf(workspaces: readonly Workspace[]): Workspace | undefined {
  return workspaces.find((w) => w.role === "admin" || w.role === "member");
}

function DeleteAccount() {
  const workspaces = useQuery(workspacesQuery);
  if (!workspaces.data) {
    return (
      <Section title={t("settings.data.deleteTitle")}>
        <Failure error={workspaces.error} />
      </Section>
    );
  }
  const owner = workspaces.data.some((w) => w.role === "owner");
  const company = companyOf(workspaces.data);
  return (
    <Section
      title={t("settings.data.deleteTitle")}
      description={t(owner ? "settings.data.deleteDescriptionOwner" : "settings.data.deleteDescription")}
    >
      <SettingsBox>
        {company ? <p className="kv-settings-text">{t("settings.data.deleteCompany", { workspace: company.name })}</p> : <DeleteForm />}
      </SettingsBox>
    </Section>
  );
}

export function YourData() {
  return (
    <>
      <Download />
      <DeleteAccount />
    </>
  );
}
