// A canvas file on its board, with the workspace as the board's host: the vault session's text
// and writes, the vault's paths and files, and opening files in the workspace.
import "@korvel/canvas/src/canvas.css";
import { useMemo } from "react";
import { CanvasBoard, type CanvasHost } from "@korvel/canvas";
import { noteTitle } from "@korvel/core";
import { t } from "../../lib/messages";
import { mimeType, type WorkspaceController } from "../controller";
import { useVaultState, useWorkspace } from "../context";
import { fuzzyFilter } from "../fuzzy";

function workspaceHost(c: WorkspaceController, path: string): CanvasHost {
  return {
    text: () => c.session.text(path),
    write: (text) => c.session.write(path, text),
    onText: (listener) => c.session.onDoc((changed, text) => {
      if (changed === path && text !== null) listener(text);
    }),
    usePaths: () => useVaultState((s) => s.paths),
    useRevision: () => useVaultState((s) => s.revision),
    has: (file) => c.session.has(file),
    fileText: (file) => c.session.text(file),
    isImage: (file) => mimeType(file).startsWith("image/"),
    imageUrl: (file) => c.attachmentUrl(file, file),
    open: (file) => c.open(file, { focus: true }),
    filterPaths: (paths, query, limit) => fuzzyFilter(paths, query, (p) => p, limit),
  };
}

export function CanvasView({ path, onEditAsText }: { path: string; onEditAsText: () => void }) {
  const c = useWorkspace();
  const host = useMemo(() => workspaceHost(c, path), [c, path]);
  return <CanvasBoard key={path} host={host} title={noteTitle(path)} t={t} onEditAsText={onEditAsText} />;
}
