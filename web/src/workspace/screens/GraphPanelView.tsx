// The graph's renderer is WebGL code that many sessions never open: it loads with the first graph
// shown, not with the vault page.
import { lazy, Suspense } from "react";
import type { GraphMode } from "@korvel/graph";

const GraphPanelBody = lazy(() => import("./GraphPanelBody"));

export function GraphPanelView(props: { mode: GraphMode; openFile: string | null }) {
  return (
    <Suspense fallback={null}>
      <GraphPanelBody {...props} />
    </Suspense>
  );
}
