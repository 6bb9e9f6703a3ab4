// Building blocks every integration panel uses: the service's logo, a value to copy, numbered steps,
// and a reading repeated while a panel waits for the server.
import { useEffect, useId, useRef, useState, type CSSProperties } from "react";
import { Button, Icon } from "@korvel/ui";
import { t } from "../lib/messages";
import { logoOf, type IntegrationKind } from "./catalog";

/** The service's square logo; a plug for the custom webhook and kinds without one. Decorative. */
export function ServiceLogo({ kind, size }: { kind: IntegrationKind; size: number }) {
  const src = logoOf(kind);
  return (
    <span className="kv-int-logo" style={{ width: size, height: size }} aria-hidden="true">
      {src ? <img src={src} alt="" width={size} height={size} /> : <Icon name="plug" size={Math.round(size * 0.5)} />}
    </span>
  );
}

/** The application's own icon, beside a service's logo. */
export const AppIcon = ({ size }: { size: number }) => (
  <img className="kv-int-app" src={`${import.meta.env.BASE_URL}favicon.svg`} alt="" width={size} height={size} aria-hidden="true" />
);

const COPIED_MS = 1500;

/** A label, the value in a monospaced box, and a button that copies it and says so for a moment. */
export function CopyField({ label, value, multiline = false }: { label: string; value: string; multiline?: boolean }) {
  const id = useId();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    void navigator.clipboard.writeText(value).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  return (
    <div className="kv-int-copy">
      <span id={id} className="kv-field__label">
        {label}
      </span>
      <div className="kv-int-copy__row">
        {multiline ? (
          <pre className="kv-int-copy__value kv-int-copy__value--lines kv-selectable" aria-labelledby={id} tabIndex={0}>
            {value}
          </pre>
        ) : (
          <code className="kv-int-copy__value kv-selectable" aria-labelledby={id} title={value}>
            {value}
          </code>
        )}
        <Button variant="secondary" size="sm" onClick={copy} aria-label={`${copied ? t("integrations.wizard.copied") : t("integrations.wizard.copy")}: ${label}`}>
          {copied ? t("integrations.wizard.copied") : t("integrations.wizard.copy")}
        </Button>
      </div>
    </div>
  );
}

/** One numbered line per step, rising in one after another. */
export function Steps({ lines }: { lines: readonly string[] }) {
  if (lines.length === 0) return null;
  return (
    <ol className="kv-int-steps">
      {lines.map((line, i) => (
        <li key={i} className="kv-int-rise" style={{ "--kv-rise-delay": `${i * 60}ms` } as CSSProperties}>
          <span className="kv-int-steps__number" aria-hidden="true">
            {i + 1}
          </span>
          <span className="kv-int-steps__text">{line}</span>
        </li>
      ))}
    </ol>
  );
}

/**
 * Reads something every `ms` while `active`, handing each answer to `onValue`. A failed reading is
 * skipped; an answer that arrives after the reading stopped (or the panel closed) is dropped.
 */
export function usePolling<T>(active: boolean, ms: number, read: () => Promise<T>, onValue: (value: T) => void): void {
  const latest = useRef({ read, onValue });
  latest.current = { read, onValue };
  useEffect(() => {
    if (!active) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout>;
    const round = async () => {
      try {
        const value = await latest.current.read();
        if (live) latest.current.onValue(value);
      } catch {
        // The next round tries again.
      }
      if (live) timer = setTimeout(round, ms);
    };
    timer = setTimeout(round, ms);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [active, ms]);
}
