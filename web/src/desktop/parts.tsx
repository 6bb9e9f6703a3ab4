// Small pieces the desktop panels share: the error alert, copying a value, and the snippet list.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "@korvel/ui";
import { t } from "../lib/messages";
import { ClientLogo } from "./logos";
import type { Snippet } from "./snippets";
import "./desktop.css";
import { errorMessage } from "../lib/api";

/** A failure shown in red, with its user-facing text; nothing without one. */
export function ErrorAlert({ error }: { error: unknown }) {
  if (error === null || error === undefined) return null;
  return (
    <div role="alert" className="kv-desk-alert">
      {errorMessage(error)}
    </div>
  );
}

/** Copies a text and reports which one was copied last, for "Copied" to show on that one. */
export function useCopied<K>(): [K | undefined, (key: K, text: string) => void] {
  const [copied, setCopied] = useState<K>();
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);
  const copy = (key: K, text: string) => {
    void navigator.clipboard
      .writeText(text)
      .then(() => {
        if (live.current) setCopied(() => key);
      })
      .catch(() => undefined);
  };
  return [copied, copy];
}

export function CopyButton({ copied, onCopy, label }: { copied: boolean; onCopy: () => void; label?: string }) {
  return (
    <Button variant="secondary" size="sm" onClick={onCopy} aria-label={label}>
      {copied ? t("settings.ai.copied") : t("settings.ai.copy")}
    </Button>
  );
}

/** A value in monospace, cut to the row, with a button that copies it. */
export function CopyText({ value }: { value: string }) {
  const [copied, copy] = useCopied<string>();
  return (
    <div className="kv-desk-copytext">
      <code className="kv-desk-copytext__value" title={value}>
        {value}
      </code>
      <CopyButton copied={copied === value} onCopy={() => copy(value, value)} />
    </div>
  );
}

/** Ready-to-paste configuration, one row per client and place. */
export function Snippets({ snippets }: { snippets: Snippet[] }) {
  const [copied, copy] = useCopied<string>();
  return (
    <ul className="kv-desk-snippets">
      {snippets.map((s) => {
        const key = `${s.client}\u0000${s.where}`;
        return (
          <li key={key} className="kv-desk-snippet">
            <div className="kv-desk-snippet__head">
              <ClientLogo client={s.client} />
              <span className="kv-desk-snippet__place">
                <strong>{s.client}</strong> · {s.where}
              </span>
              <CopyButton copied={copied === key} onCopy={() => copy(key, s.text)} />
            </div>
            <pre className="kv-desk-snippet__text">{s.text}</pre>
          </li>
        );
      })}
    </ul>
  );
}

/** A muted line of help under a control. */
export function Hint({ children }: { children: ReactNode }) {
  return <p className="kv-desk-hint">{children}</p>;
}

/** The server's state in one line, with a dot coloured by it. */
export function StateLine({ tone, children }: { tone: "off" | "running" | "starting"; children: ReactNode }) {
  return (
    <p className={`kv-desk-state kv-desk-state--${tone}`}>
      <span className="kv-desk-state__dot" aria-hidden="true" />
      {children}
    </p>
  );
}
