// The two sidebars of a vault: on the left the search field, the file tree and the tags; on the
// right the open note's details in tabs.
import { useState, type ComponentType } from "react";
import { Icon, IconButton, cn, type IconName } from "@korvel/ui";
import { rowClass, useScrollFade } from "../../components/frame";
import { t, type MessageKey } from "../../lib/messages";
import { useLayout, useWorkspace } from "../context";
import * as L from "../layout";
import { FileTree } from "./FileTree";
import { GraphPanelView } from "./GraphPanelView";
import { SearchPanel } from "./SearchPanel";
import { BacklinksPanel, OutlinePanel, RelatedPanel, TagsPanel } from "./SidePanels";
import { CommentsPanel } from "../live/CommentsPanel";
import { DrivePanel, InfoPanel } from "../tools";

export function VaultSidebar({ vaultName }: { vaultName: string }) {
  const c = useWorkspace();
  const panel = useLayout((l) => l.leftPanel);
  const [searching, setSearching] = useState(false);
  const tags = panel === "tags";
  const fade = useScrollFade();
  const toggleTags = (
    <IconButton
      size="sm"
      icon="tag"
      label={t("panels.tab.tags")}
      aria-pressed={tags}
      onClick={() => c.layout.update((l) => L.setSides(l, { leftPanel: l.leftPanel === "tags" ? "files" : "tags" }))}
    />
  );
  return (
    <section className="kv-vault-sidebar" aria-label={t("panels.workspace.left")} data-kv-region="left">
      <h2 className="kv-sr-only">{vaultName || t("panels.workspace.vault")}</h2>
      <SearchPanel onQueryChange={(q) => setSearching(q.trim() !== "")} beside={toggleTags} />
      {!searching &&
        (tags ? (
          <div ref={fade} className="kv-vault-sidebar__list">
            <TagsPanel />
          </div>
        ) : (
          <>
            <button type="button" className={rowClass(false)} onClick={() => c.openDialog({ kind: "new-folder", parent: "" })}>
              <Icon name="folderPlus" />
              <span className="kv-nav-row__label">{t("panels.tree.newFolder")}</span>
            </button>
            <FileTree />
          </>
        ))}
    </section>
  );
}

interface RightTab {
  id: L.RightPanel;
  label: MessageKey;
  icon: IconName;
  /** Shown only for a vault that syncs with a server vault. */
  remote?: boolean;
  /** The panel; a tab whose panel this build does not have is left out. */
  panel?: ComponentType;
}

function LocalGraph() {
  const note = useLayout(L.activeNote);
  return <GraphPanelView mode="local" openFile={note} />;
}

type ShownTab = RightTab & { panel: ComponentType };

const BACKLINKS: ShownTab = { id: "backlinks", label: "panels.tab.backlinks", icon: "backlinks", panel: BacklinksPanel };

const RIGHT_TABS: RightTab[] = [
  { id: "info", label: "access.tab.info", icon: "info", panel: InfoPanel },
  { id: "comments", label: "panels.tab.comments", icon: "comment", remote: true, panel: CommentsPanel },
  BACKLINKS,
  { id: "outline", label: "panels.tab.outline", icon: "outline", panel: OutlinePanel },
  { id: "graph", label: "panels.tab.graph", icon: "graph", panel: LocalGraph },
  { id: "related", label: "panels.tab.related", icon: "sparkles", remote: true, panel: RelatedPanel },
  { id: "drive", label: "panels.tab.drive", icon: "drive", remote: true, panel: DrivePanel },
];

export function RightSidebar() {
  const c = useWorkspace();
  const chosen = useLayout((l) => l.rightPanel);
  const tabs = RIGHT_TABS.filter((tab): tab is ShownTab => tab.panel !== undefined && (!tab.remote || c.remote));
  // A remembered tab this vault or build does not show falls back to the backlinks.
  const current = tabs.find((tab) => tab.id === chosen) ?? BACKLINKS;
  const Panel = current.panel;
  const fade = useScrollFade();
  const choose = (id: L.RightPanel) => c.layout.update((l) => L.setSides(l, { rightPanel: id }));
  return (
    <aside className="kv-right" aria-label={t("panels.workspace.right")} data-kv-region="right">
      <div role="tablist" aria-label={t("panels.workspace.right")} className="kv-right__tabs">
        {tabs.map((tab) => {
          const selected = tab.id === current.id;
          return (
            <button
              key={tab.id}
              type="button"
              role="tab"
              id={`right-tab-${tab.id}`}
              aria-selected={selected}
              aria-controls="right-panel"
              aria-label={t(tab.label)}
              tabIndex={selected ? 0 : -1}
              className={cn("kv-right__tab", selected && "kv-right__tab--selected")}
              onClick={() => choose(tab.id)}
              onKeyDown={(e) => {
                const at = tabs.indexOf(tab);
                const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
                if (step === 0) return;
                e.preventDefault();
                const next = tabs[(at + step + tabs.length) % tabs.length]!;
                choose(next.id);
                document.getElementById(`right-tab-${next.id}`)?.focus();
              }}
            >
              <Icon name={tab.icon} />
            </button>
          );
        })}
      </div>
      <div ref={fade} id="right-panel" role="tabpanel" aria-labelledby={`right-tab-${current.id}`} className="kv-right__body">
        <Panel />
      </div>
    </aside>
  );
}
