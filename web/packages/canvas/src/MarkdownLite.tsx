// Card text as a little Markdown: headings, bullets and bold, line by line. Everything else shows
// as written, and nothing is ever read as HTML.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

const HEADING = /^(#{1,6})\s+(.*)$/;
const BULLET = /^\s*[-*+]\s+(.*)$/;
const BOLD = /\*\*([^*]+)\*\*/g;

function inline(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  let last = 0;
  for (const match of text.matchAll(BOLD)) {
    if (match.index > last) out.push(text.slice(last, match.index));
    out.push(<strong key={match.index}>{match[1]}</strong>);
    last = match.index + match[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

/**
 * A box that clips its content only when the content does not fit. A clip on every card would
 * make each move of the view re-sort a thousand clipped pieces of the page; most cards fit.
 */
export function ClipBox({ className, children }: { className: string; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [clipped, setClipped] = useState(false);
  // After every drawing of the content: it or the card's size may have changed.
  useLayoutEffect(() => {
    const el = box.current!;
    setClipped(el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1);
  });
  return (
    <div ref={box} className={className} data-clipped={clipped ? "" : undefined}>
      {children}
    </div>
  );
}

export function MarkdownLite({ text }: { text: string }) {
  return (
    <ClipBox className="kv-canvas-text">
      {text.split(/\r\n|\r|\n/).map((line, i) => {
        const heading = HEADING.exec(line);
        if (heading) {
          return (
            <p key={i} className={heading[1]!.length === 1 ? "kv-canvas-h kv-canvas-h1" : "kv-canvas-h"}>
              {inline(heading[2]!)}
            </p>
          );
        }
        const bullet = BULLET.exec(line);
        if (bullet) {
          return (
            <p key={i} className="kv-canvas-bullet">
              {"• "}
              {inline(bullet[1]!)}
            </p>
          );
        }
        return (
          <p key={i} className="kv-canvas-line">
            {line === "" ? "\u00a0" : inline(line)}
          </p>
        );
      })}
    </ClipBox>
  );
}

const FRONT_MATTER = /^---\n(?:[^\r\n]*\n)*?---(?:\n|$)/;
const FILE_TEXT_LIMIT = 4000;

/** A note's text as a file card shows it: without a front-matter block at its start, cut short. */
export function cardFileText(text: string): string {
  return text.replace(FRONT_MATTER, "").slice(0, FILE_TEXT_LIMIT);
}
