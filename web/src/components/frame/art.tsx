// Empty-state drawings. All are decorative and drawn in the muted text colour so they follow the theme.
// The two inline ones are line drawings; the others are black-on-transparent images used as masks,
// fetched as separate files the first time they are shown.
import "./frame.css";
import type { CSSProperties, ReactNode } from "react";

const base = import.meta.env.BASE_URL;

/** Lines at 70 % opacity with one detail in the accent colour. */
function LineArt({ children, detail }: { children: ReactNode; detail: ReactNode }) {
  return (
    <svg
      className="kv-art"
      width={96}
      height={64}
      viewBox="0 0 96 64"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.25}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <g opacity={0.7}>{children}</g>
      <g stroke="var(--kv-accent)">{detail}</g>
    </svg>
  );
}

/** Two notes, one behind the other: no vaults, or no open note. */
export function NotesArt() {
  return (
    <LineArt detail={<circle cx="70" cy="47" r="3" />}>
      <path d="M40 10h26l8 8v34a3 3 0 0 1-3 3H40a3 3 0 0 1-3-3V13a3 3 0 0 1 3-3z" />
      <path d="M66 10v8h8" />
      <path d="M30 16h5M27 19v34a3 3 0 0 0 3 3h3" />
      <path d="M44 26h22M44 32h22M44 38h14" />
    </LineArt>
  );
}

/** A small group round a table: no workspaces yet. */
export function TeamArt() {
  return (
    <LineArt detail={<circle cx="48" cy="16" r="5" />}>
      <ellipse cx="48" cy="44" rx="22" ry="6" />
      <path d="M30 48v8M66 48v8" />
      <circle cx="32" cy="22" r="5" />
      <path d="M24 38c0-5 3.5-8 8-8s8 3 8 8" />
      <circle cx="64" cy="22" r="5" />
      <path d="M56 38c0-5 3.5-8 8-8s8 3 8 8" />
      <path d="M40 32c0-5 3.5-8 8-8s8 3 8 8" />
    </LineArt>
  );
}

function MaskArt({ file, size }: { file: string; size: number }) {
  const url = `url("${base}art/${file}")`;
  const style: CSSProperties = { width: size, height: size, maskImage: url, WebkitMaskImage: url };
  return <span className="kv-mask-art" style={style} aria-hidden="true" />;
}

export function NotepadArt() {
  return <MaskArt file="notepad.svg" size={80} />;
}

/** A note drawing above a message, centred in a side panel that has nothing to show. */
export function PanelEmpty({ message }: { message: ReactNode }) {
  return (
    <div className="kv-panel-empty">
      <MaskArt file="note.svg" size={56} />
      <p>{message}</p>
    </div>
  );
}

/** The drawings of the settings sections, by section id. */
export const SECTION_ART_IDS = [
  "profile", "security", "devices", "notifications", "apps", "drive", "integrations", "ai", "app", "appearance",
  "hotkeys", "data",
] as const;

export function SectionArt({ section }: { section: string }) {
  if (!(SECTION_ART_IDS as readonly string[]).includes(section)) return null;
  return <MaskArt file={`sections/${section}.svg`} size={64} />;
}
