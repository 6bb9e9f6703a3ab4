import { passwordScore } from "@korvel/core";
import { cn } from "@korvel/ui";
import { t, type MessageKey } from "../../lib/messages";

const TEXTS: readonly MessageKey[] = [
  "password.strength.0", "password.strength.1", "password.strength.2", "password.strength.3", "password.strength.4",
];

/** The strength meter under a new-password field; nothing while the field is empty. */
export function PasswordStrength({ password, personal = [] }: { password: string; personal?: readonly string[] }) {
  if (password === "") return null;
  const score = passwordScore(password, personal);
  const tone = score <= 1 ? "danger" : score === 2 ? "warning" : "success";
  const filled = Math.max(1, score);
  return (
    <div className="kv-strength" data-score={score}>
      <div className="kv-strength__bars" aria-hidden="true">
        {[0, 1, 2, 3].map((i) => (
          <span key={i} className={cn("kv-strength__bar", i < filled && `kv-strength__bar--${tone}`)} />
        ))}
      </div>
      <span aria-live="polite">
        <span className="kv-sr-only">{t("password.strength.label")} </span>
        {t(TEXTS[score]!)}
      </span>
    </div>
  );
}
