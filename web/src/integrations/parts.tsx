// Building blocks every integration panel uses: the service's logo, how a value to copy reads, numbered steps,
// and a reading repeated while a panel waits for the server.
import { useEffect, useRef, type CSSProperties } from "react";
import { Icon } from "@korvel/ui";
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

/** What the copy fields read: "Copied" shows for a moment after copying. */
export const COPYING = { words: { copy: "integrations.wizard.copy", copied: "integrations.wizard.copied" }, forMs: 1500 } as const;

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
