// The graph of the vault (a tab of its own) or of the open note's neighbourhood (the sidebar),
// over the workspace's link index; a dot clicked opens its note, its tag or the missing note.
import "@korvel/graph/src/graph.css";
import { useCallback } from "react";
import { GraphPanel, GraphView, type GraphMode, type GraphNode } from "@korvel/graph";
import { plural, t } from "../../lib/messages";
import { storageGet, storageSet } from "../../lib/storage";
import { useIndex, useVaultState, useWorkspace } from "../context";
import * as L from "../layout";

const storage = { get: storageGet, set: storageSet };

/** Makes the renderer once ahead of the first graph shown. */
export const preloadGraph = () => GraphView.preload();

export default function GraphPanelBody({ mode, openFile }: { mode: GraphMode; openFile: string | null }) {
  const c = useWorkspace();
  const graph = useIndex((i) => i.graph);
  const paths = useVaultState((s) => s.paths);
  const onOpen = useCallback(
    (node: GraphNode, newPane: boolean) => {
      if (node.kind === "tag") {
        c.layout.update((l) => L.setSides(l, { leftOpen: true, leftPanel: "tags" }));
        c.ui.update((u) => ({ ...u, openTag: node.id.slice(1) }));
      } else if (node.kind === "missing") {
        c.openLink(node.label, "", newPane);
      } else {
        c.open(node.id, { newPane, focus: true });
      }
    },
    [c],
  );
  return (
    <GraphPanel
      mode={mode}
      vaultId={c.vaultId}
      graph={graph}
      paths={paths}
      openFile={openFile}
      onOpen={onOpen}
      storage={storage}
      t={t}
      plural={plural}
    />
  );
}
