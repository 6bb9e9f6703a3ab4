// Pieces the workspace sections share: a field with its button on one line, and the saved note.
import type { ReactNode } from "react";
import { t } from "../lib/messages";
import type { WorkspaceRecord } from "./queries";

/** What every section is given: the workspace, and whether the + menu opened it to add something. */
export interface SectionProps {
  workspace: WorkspaceRecord;
  adding: boolean;
}

/** A field and the button that acts on it, side by side, the button on the field's baseline. */
export function FieldRow({ children }: { children: ReactNode }) {
  return <div className="kv-ws-field-row">{children}</div>;
}

/** The name a person goes by here: their name, else their e-mail address. */
export const whoIs = (m: { name?: string; email: string }): string => m.name?.trim() || m.email;

/** "Saved" in green beside a form's buttons, after a save with no edit since. */
export function SavedNote() {
  return (
    <span role="status" className="kv-settings-on kv-ws-saved">
      {t("workspaceAdmin.saved")}
    </span>
  );
}
