// Small marks for the AI clients in the snippet list, built into the scripts so the list needs no
// outside images. A client without a mark of its own gets the plain code icon.
import type { ReactElement } from "react";
import { Icon } from "@korvel/ui";

type Mark = () => ReactElement;

const claude: Mark = () => (
  <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
    <g stroke="#d97757" strokeWidth="1.8" strokeLinecap="round">
      <path d="M8 2v12M2 8h12M3.8 3.8l8.4 8.4M12.2 3.8l-8.4 8.4" />
    </g>
  </svg>
);

const openai: Mark = () => (
  <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
    <g fill="none" stroke="currentColor" strokeWidth="1.4">
      <circle cx="8" cy="5.2" r="3" />
      <circle cx="5.6" cy="9.6" r="3" />
      <circle cx="10.4" cy="9.6" r="3" />
    </g>
  </svg>
);

const cursor: Mark = () => (
  <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
    <path d="M8 1.5 14 5v6l-6 3.5L2 11V5z" fill="currentColor" opacity="0.85" />
    <path d="M8 1.5V8l6 3M8 8l-6 3" fill="none" stroke="var(--kv-bg)" strokeWidth="1" />
  </svg>
);

const vscode: Mark = () => (
  <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
    <path d="M11.5 1.5 14.5 3v10l-3 1.5L5 8.6 2.5 10.5 1.5 10V6l1-.5L5 7.4z" fill="#2f80ed" />
    <path d="M11.5 4.6 7 8l4.5 3.4z" fill="#fff" />
  </svg>
);

const MARKS: Record<string, Mark> = {
  Claude: claude,
  "Claude Desktop": claude,
  "Claude Code": claude,
  ChatGPT: openai,
  Codex: openai,
  Cursor: cursor,
  "VS Code": vscode,
};

export function ClientLogo({ client }: { client: string }) {
  const Mark = Object.prototype.hasOwnProperty.call(MARKS, client) ? MARKS[client] : undefined;
  return <span className="kv-desk-logo">{Mark ? <Mark /> : <Icon name="code" />}</span>;
}
