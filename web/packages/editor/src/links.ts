// What points out of a note: which addresses may open and how, clicks on links and tags, "[["
// completion, and files pasted or dropped into the editor. The editor decides syntax and safety;
// the host decides what a target means in the vault.
import type { Completion, CompletionContext, CompletionResult } from "@codemirror/autocomplete";
import { pickedCompletion } from "@codemirror/autocomplete";
import { EditorView } from "@codemirror/view";
import { editorHost, type LinkCandidate, type LinkKind } from "./host";

const EXTERNAL = /^(?:https?|mailto):/i;
const ANY_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/** Addresses that may open outside the vault: web pages and mail. */
export function externalLink(href: string): boolean {
  return EXTERNAL.test(href.trim());
}

export interface LinkTarget {
  kind: LinkKind;
  target: string;
}

function unwrap(href: string): string {
  const text = href.trim();
  return text.length >= 2 && text.startsWith("<") && text.endsWith(">") ? text.slice(1, -1) : text;
}

/**
 * What a Markdown link's address opens, or null when it opens nothing: notes are shared, so a click
 * must never run someone else's code ("javascript:", "data:", "file:" and every other scheme).
 */
export function linkTarget(href: string): LinkTarget | null {
  const text = unwrap(href);
  if (EXTERNAL.test(text)) return { kind: "url", target: text };
  if (text === "" || ANY_SCHEME.test(text) || text.startsWith("//")) return null;
  const path = text.startsWith("./") ? text.slice(2) : text;
  try {
    return { kind: "wikilink", target: decodeURIComponent(path) };
  } catch {
    return { kind: "wikilink", target: path };
  }
}

const DRIVE = /^https:\/\/(?:docs|drive)\.google\.com\//i;

export function isDriveLink(href: string): boolean {
  return DRIVE.test(unwrap(href));
}

const EMAIL = /^[^\s@/:]+@[^\s@/:]+\.[^\s@/:]+$/;

/**
 * The address a bare or angle-bracket autolink stands for. Written without a scheme it is a web or
 * mail address ("www.example.com", "a@b.com"), never a file of the vault.
 */
export function bareLinkHref(text: string): string {
  if (ANY_SCHEME.test(text)) return text;
  return EMAIL.test(text) ? `mailto:${text}` : `https://${text}`;
}

const LINK_CLASSES = ".cm-kv-wikilink, .cm-kv-link, .cm-kv-tag";

/**
 * Rendered links open with a plain click; while their source shows, only with Ctrl or Command, so
 * that a click can still place the cursor. Tags always need the modifier.
 */
export const linkClicks = EditorView.domEventHandlers({
  mousedown(event, view) {
    if (event.button !== 0 || !(event.target instanceof Element)) return false;
    const element = event.target.closest<HTMLElement>(LINK_CLASSES);
    if (!element || !view.contentDOM.contains(element)) return false;
    const host = view.state.facet(editorHost);
    const modifier = event.ctrlKey || event.metaKey;
    const newTab = event.shiftKey || (modifier && event.altKey);
    if (element.classList.contains("cm-kv-tag")) {
      if (!modifier || !host.openTag) return false;
      event.preventDefault();
      host.openTag(element.dataset.tag ?? "");
      return true;
    }
    const rendered = element.closest("[data-preview='1']") !== null;
    if ((!rendered && !modifier) || !host.openLink) return false;
    event.preventDefault();
    if (element.classList.contains("cm-kv-wikilink")) {
      host.openLink(element.dataset.target ?? "", "wikilink", newTab);
    } else {
      const link = linkTarget(element.dataset.href ?? "");
      if (link) host.openLink(link.target, link.kind, link.kind === "url" ? true : newTab);
    }
    return true;
  },
});

const WIKI_QUERY = /!?\[\[[^\][|#\r\n]*$/;

function completionOf(candidate: LinkCandidate): Completion {
  return {
    label: candidate.target,
    displayLabel: candidate.label,
    detail: candidate.detail,
    apply(view, completion, from, to) {
      const closed = view.state.sliceDoc(to, to + 2) === "]]";
      const insert = closed ? candidate.target : candidate.target + "]]";
      view.dispatch({
        changes: { from, to, insert },
        selection: { anchor: from + candidate.target.length + 2 },
        userEvent: "input.complete",
        annotations: pickedCompletion.of(completion),
      });
    },
  };
}

/** Notes offered after "[[": the host's candidates in the host's order, not filtered again. */
export function wikiLinkCompletion(context: CompletionContext): CompletionResult | null | Promise<CompletionResult | null> {
  const match = context.matchBefore(WIKI_QUERY);
  const host = context.state.facet(editorHost);
  if (!match || !host.linkCandidates) return null;
  const from = match.from + match.text.indexOf("[[") + 2;
  const finish = (candidates: LinkCandidate[]): CompletionResult | null =>
    context.aborted ? null : { from, options: candidates.map(completionOf), filter: false };
  const answer = host.linkCandidates(context.state.sliceDoc(from, context.pos));
  // A host that fails to answer offers nothing; it reports its own failures.
  return answer instanceof Promise ? answer.then(finish, () => null) : finish(answer);
}

/**
 * Files pasted or dropped into the note go to the host, which saves them and answers with the
 * Markdown that embeds them. The position is remembered now and clamped later, since the note may
 * change while the files are being saved.
 */
function takeFiles(view: EditorView, list: FileList | undefined | null, pos: number, event: Event): boolean {
  const host = view.state.facet(editorHost);
  const files = list ? Array.from(list) : [];
  if (!host.saveFiles || files.length === 0 || view.state.readOnly) return false;
  event.preventDefault();
  host.saveFiles(files).then(
    (snippets) => {
      if (snippets.length === 0 || !view.dom.isConnected) return;
      const text = snippets.join(view.state.lineBreak);
      const at = Math.min(pos, view.state.doc.length);
      view.dispatch({
        changes: { from: at, insert: text },
        selection: { anchor: at + view.state.toText(text).length },
        userEvent: "input.paste",
        scrollIntoView: true,
      });
    },
    // The host tells the person why a file was not saved; the note stays as it is.
    () => undefined,
  );
  return true;
}

export const fileDrops = EditorView.domEventHandlers({
  paste(event, view) {
    return takeFiles(view, event.clipboardData?.files, view.state.selection.main.head, event);
  },
  drop(event, view) {
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.selection.main.head;
    return takeFiles(view, event.dataTransfer?.files, pos, event);
  },
});
