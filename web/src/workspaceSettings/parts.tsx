// Pieces the workspace sections share: a labelled choice list, a field with its button on one line.
import { useId, type ReactNode } from "react";
import { cn } from "@korvel/ui";
import { t } from "../lib/messages";
import type { WorkspaceRecord } from "./queries";

/** What every section is given: the workspace, and whether the + menu opened it to add something. */
export interface SectionProps {
  workspace: WorkspaceRecord;
  adding: boolean;
}

export interface Option {
  value: string;
  label: string;
}

export interface PickerProps {
  label: string;
  /** Names the list for screen readers only, as a row's role choice does. */
  hideLabel?: boolean;
  value: string;
  options: readonly Option[];
  onChange: (value: string) => void;
  disabled?: boolean;
  className?: string;
}

/** A native choice list: keyboard, screen readers and phones all know it. */
export function Picker({ label, hideLabel = false, value, options, onChange, disabled, className }: PickerProps) {
  const id = useId();
  const select = (
    <select
      id={id}
      className={cn("kv-input kv-ws-picker", className)}
      aria-label={hideLabel ? label : undefined}
      value={value}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value)}
    >
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
  if (hideLabel) return select;
  return (
    <div className="kv-field">
      <label className="kv-field__label" htmlFor={id}>
        {label}
      </label>
      {select}
    </div>
  );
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
