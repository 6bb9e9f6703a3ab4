// The right-click menu of a file tree row: what can be made in a folder, and what can be done to a
// note or folder, leaving out what this vault or build does not offer.
import { Icon } from "@korvel/ui";
import { ContextMenuItem, ContextMenuSeparator } from "../../components/frame";
import { t } from "../../lib/messages";
import { hasDialog } from "../WorkspaceDialogs";
import type { WorkspaceController } from "../controller";
import type { TreeRow } from "./fileTreeModel";

const isNoteFile = (path: string) => /\.md$/i.test(path);

/** The entries of a row's right-click menu, in their order. */
export function RowMenu({ row, c, cloud }: { row: TreeRow; c: WorkspaceController; cloud: { shared: boolean; personal: boolean } }) {
  const folder = row.kind === "folder";
  const items = [];
  if (folder) {
    items.push(
      <ContextMenuItem key="note" icon={<Icon name="plus" />} onSelect={() => void c.newNote(row.path)}>
        {t("panels.tree.newNoteInFolder")}
      </ContextMenuItem>,
      <ContextMenuItem key="template" icon={<Icon name="newFromTemplate" />} onSelect={() => c.openDialog({ kind: "template", mode: "new", folder: row.path })}>
        {t("panels.tree.newFromTemplateInFolder")}
      </ContextMenuItem>,
      <ContextMenuItem key="folder" icon={<Icon name="folderPlus" />} onSelect={() => c.openDialog({ kind: "new-folder", parent: row.path })}>
        {t("panels.tree.newFolderInFolder")}
      </ContextMenuItem>,
      <ContextMenuItem key="canvas" icon={<Icon name="canvas" />} onSelect={() => void c.newCanvas(row.path)}>
        {t("canvas.newInFolder")}
      </ContextMenuItem>,
      <ContextMenuSeparator key="sep" />,
    );
  }
  items.push(
    <ContextMenuItem key="rename" icon={<Icon name="edit" />} hint={t("panels.tree.renameKey")} onSelect={() => c.openDialog({ kind: "rename", path: row.path, folder })}>
      {t("panels.tree.rename")}
    </ContextMenuItem>,
  );
  if (!folder) {
    items.push(
      <ContextMenuItem key="duplicate" icon={<Icon name="copy" />} onSelect={() => void c.duplicate(row.path)}>
        {t("panels.tree.duplicate")}
      </ContextMenuItem>,
    );
  }
  items.push(
    <ContextMenuItem key="delete" icon={<Icon name="trash" />} hint={t("panels.tree.deleteKey")} onSelect={() => c.openDialog({ kind: "delete", path: row.path, folder })}>
      {t("panels.tree.delete")}
    </ContextMenuItem>,
  );
  if (!folder && isNoteFile(row.path)) {
    items.push(
      <ContextMenuItem key="template-save" icon={<Icon name="saveTemplate" />} onSelect={() => void c.saveAsTemplate(row.path)}>
        {t("panels.command.save-as-template")}
      </ContextMenuItem>,
    );
  }
  // Entries whose dialog this build does not have yet are left out rather than doing nothing.
  const shareKind = cloud.shared ? "access" : "share";
  if (!folder && isNoteFile(row.path) && (cloud.shared || cloud.personal) && hasDialog(shareKind)) {
    items.push(
      <ContextMenuItem
        key="share"
        icon={<Icon name="users" />}
        onSelect={() => c.openDialog(cloud.shared ? { kind: "access", path: row.path, folder: false } : { kind: "share", path: row.path })}
      >
        {t("panels.tree.share")}
      </ContextMenuItem>,
    );
  }
  if (!folder && c.remote && hasDialog("history")) {
    items.push(
      <ContextMenuItem key="history" icon={<Icon name="calendar" />} onSelect={() => c.openDialog({ kind: "history", path: row.path })}>
        {t("panels.tree.history")}
      </ContextMenuItem>,
    );
  }
  if (cloud.shared && hasDialog("access")) {
    items.push(
      <ContextMenuItem key="access" icon={<Icon name="lock" />} onSelect={() => c.openDialog({ kind: "access", path: row.path, folder })}>
        {t("access.tree.access")}
      </ContextMenuItem>,
    );
  }
  return <>{items}</>;
}
