// What a note editor asks of the workspace: notes to offer after "[[", what a link or tag click
// opens, images and embeds as linked from the note, and where pasted files go.
import { basename, dirname, fileKind, noteTitle } from "@korvel/core";
import { externalLink, type EditorHost, type LinkCandidate } from "@korvel/editor";
import { t } from "../../lib/messages";
import type { WorkspaceController } from "../controller";
import { fuzzyFilter } from "../fuzzy";
import * as L from "../layout";

const CANDIDATES = 20;
const EMBED_LINES = 12;

/**
 * How a link names a file: a Markdown note by its title, any other file (a canvas too) by its file
 * name with the extension, since that is how links find files that are not notes.
 */
const linkName = (path: string) => (fileKind(path) === "markdown" ? noteTitle(path) : basename(path));

/** Up to twenty vault files for a "[[" query: by name when the name is unique, else by path. */
export function linkCandidates(paths: readonly string[], query: string): LinkCandidate[] {
  const names = new Map<string, number>();
  for (const path of paths) {
    const key = linkName(path).toLowerCase();
    names.set(key, (names.get(key) ?? 0) + 1);
  }
  return fuzzyFilter(paths, query, (p) => p, CANDIDATES).map((path) => {
    const name = linkName(path);
    const unique = names.get(name.toLowerCase()) === 1;
    const target = unique ? name : fileKind(path) === "markdown" ? path.replace(/\.(md|markdown)$/i, "") : path;
    return { target, detail: dirname(path) };
  });
}

/** The first lines of a text, whatever its line endings. */
export function embedBody(text: string): string {
  return text.split(/\r\n|\r|\n/).slice(0, EMBED_LINES).join("\n");
}

/** The six callbacks of one note's editor; `note` gives the note's path now (a rename moves it). */
export function editorHostFor(c: WorkspaceController, note: () => string): EditorHost {
  return {
    linkCandidates: (query) => linkCandidates(c.session.store.get().paths, query),
    openLink: (target, kind, newTab) => {
      if (kind === "url") {
        if (externalLink(target)) window.open(target, "_blank", "noopener,noreferrer");
        return;
      }
      c.openLink(target, note(), newTab);
    },
    openTag: (tag) => {
      c.layout.update((l) => L.setSides(l, { leftOpen: true, leftPanel: "tags" }));
      c.ui.update((u) => ({ ...u, openTag: tag.toLowerCase() }));
    },
    resolveImage: (src) => c.attachmentUrl(src, note()),
    renderEmbed: (target, box) => {
      const hash = target.indexOf("#");
      const found = c.index.get().resolver.resolve(hash < 0 ? target : target.slice(0, hash), note());
      box.classList.add("kv-embed");
      const title = document.createElement("strong");
      title.textContent = found === null ? t("panels.embed.notFound", { target }) : noteTitle(found);
      box.append(title);
      const text = found === null ? undefined : c.session.text(found);
      if (text) {
        const body = document.createElement("div");
        body.className = "kv-embed-body";
        body.textContent = embedBody(text);
        box.append(body);
      }
    },
    saveFiles: (files) => c.saveFiles(files),
  };
}
