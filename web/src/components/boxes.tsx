// Pieces the settings panels of every feature share: the box around a part, a failure in red,
// dates, and whether the account asks for an authenticator code.
import type { ReactNode } from "react";
import { isStepUpRequired } from "@korvel/api-client";
import { FormAlert } from "./auth/FormAlert";
import { formatDate, t } from "../lib/messages";
import type { Account } from "../lib/queries";
import { errorMessage } from "../lib/api";

/** The frame of one part of a section. */
export function SettingsBox({ children }: { children: ReactNode }) {
  return <div className="kv-card kv-settings-box">{children}</div>;
}

/**
 * A failure in red with its user-facing text; nothing without one. A request for step-up is no
 * failure: the part shows the confirmation instead.
 */
export function Failure({ error }: { error: unknown }) {
  if (error === null || error === undefined || isStepUpRequired(error)) return null;
  return <FormAlert tone="error">{errorMessage(error)}</FormAlert>;
}

/** The first of some failures that is one (a request for step-up is not). */
export function firstFailure(...errors: unknown[]): unknown {
  return errors.find((e) => e !== null && e !== undefined && !isStepUpRequired(e)) ?? null;
}

/** The local date of a time, or "never" when there is none (or none that can be read). */
export function lastUsed(iso: string | null | undefined): string {
  return iso && !Number.isNaN(Date.parse(iso)) ? formatDate(iso) : t("settings.never");
}

/** Whether the account has two-step verification, so a confirmation asks for a code too. */
export function twoFactorOn(me: Account | undefined): boolean {
  return me?.two_factor_enabled === true;
}
