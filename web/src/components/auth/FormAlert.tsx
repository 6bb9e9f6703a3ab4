import "./auth.css";
import type { ReactNode } from "react";
import { cn } from "@korvel/ui";

export type AlertTone = "error" | "info" | "success";

/**
 * A message box at the top of a form. An error is announced at once (an alert), the others politely
 * (a status); the text can be selected and copied.
 */
export function FormAlert({ tone, children }: { tone: AlertTone; children: ReactNode }) {
  return (
    <div role={tone === "error" ? "alert" : "status"} className={cn("kv-form-alert", `kv-form-alert--${tone}`, "kv-selectable")}>
      {children}
    </div>
  );
}
