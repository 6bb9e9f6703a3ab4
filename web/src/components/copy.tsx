// Copying to the clipboard, the one way every page does it: a button that says so once the text is
// there, and a value in a monospaced box with such a button.
import "./widgets.css";
import { useEffect, useId, useState } from "react";
import { Button, type ButtonSize } from "@korvel/ui";
import { t, type MessageKey } from "../lib/messages";

/** What a copy button reads before and after copying; each page has its own words. */
export interface CopyWords {
  copy: MessageKey;
  copied: MessageKey;
}

/**
 * Copies a text and reports which one was copied last, for the "copied" word to show on that one:
 * until the next copy, or for `forMs` when given. A clipboard that refuses (or is missing, as on a
 * page not served securely) leaves everything as it was.
 */
export function useCopied<K>(forMs?: number): [K | undefined, (key: K, text: string) => void] {
  // A new record on every copy, so that copying the same text again shows the word for a full time.
  const [copied, setCopied] = useState<{ key: K }>();
  useEffect(() => {
    if (copied === undefined || forMs === undefined) return;
    const timer = setTimeout(() => setCopied(undefined), forMs);
    return () => clearTimeout(timer);
  }, [copied, forMs]);
  const copy = (key: K, text: string) => {
    void navigator.clipboard?.writeText(text).then(
      () => setCopied({ key }),
      () => undefined,
    );
  };
  return [copied?.key, copy];
}

export function CopyButton({ words, copied, onCopy, label, disabled, size = "sm" }: {
  words: CopyWords;
  copied: boolean;
  onCopy: () => void;
  /** What is copied, when the button sits among others: it is then named "Copy: {label}". */
  label?: string;
  disabled?: boolean;
  size?: ButtonSize;
}) {
  const word = t(copied ? words.copied : words.copy);
  return (
    <Button variant="secondary" size={size} disabled={disabled} onClick={onCopy} aria-label={label === undefined ? undefined : `${word}: ${label}`}>
      {word}
    </Button>
  );
}

/**
 * The value in a monospaced box (one line cut with an ellipsis, the whole value as its tooltip; or
 * several lines that scroll) and a button that copies it; with a label above when given.
 */
export function CopyField({ value, words, label, name, multiline = false, forMs }: {
  value: string;
  words: CopyWords;
  label?: string;
  /** What is copied, naming the button where no label shows (the label names it otherwise). */
  name?: string;
  multiline?: boolean;
  forMs?: number;
}) {
  const id = useId();
  const [copied, copy] = useCopied<true>(forMs);
  const labelledBy = label === undefined ? undefined : id;
  return (
    <div className="kv-copy">
      {label !== undefined && (
        <span id={id} className="kv-field__label">
          {label}
        </span>
      )}
      <div className="kv-copy__row">
        {multiline ? (
          <pre className="kv-copy__value kv-copy__value--lines kv-selectable" aria-labelledby={labelledBy} tabIndex={0}>
            {value}
          </pre>
        ) : (
          <code className="kv-copy__value kv-selectable" aria-labelledby={labelledBy} title={value}>
            {value}
          </code>
        )}
        <CopyButton words={words} copied={copied === true} onCopy={() => copy(true, value)} label={label ?? name} />
      </div>
    </div>
  );
}
