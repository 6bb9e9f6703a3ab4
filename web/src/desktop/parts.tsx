// Small pieces the desktop panels share: the snippet list, a hint, the server's state line.
import type { ReactNode } from "react";
import { CopyButton, useCopied, type CopyWords } from "../components/copy";
import { ClientLogo } from "./logos";
import type { Snippet } from "./snippets";
import "./desktop.css";

/** What the AI tools panel's copy buttons read. */
export const COPY_WORDS: CopyWords = { copy: "settings.ai.copy", copied: "settings.ai.copied" };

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
              <CopyButton words={COPY_WORDS} copied={copied === key} onCopy={() => copy(key, s.text)} label={`${s.client} · ${s.where}`} />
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
