// The graph's renderer is WebGL code that many sessions never open: it loads with the first graph
// shown, or a while after the vault opened, not with the vault page.
import { lazy, Suspense, useEffect } from "react";
import type { GraphMode } from "@korvel/graph";

const loadBody = () => import("./GraphPanelBody");
const GraphPanelBody = lazy(loadBody);

/** How long after the vault opened the graph's code loads, out of the way of the first screen. */
const GRAPH_PRELOAD_DELAY_MS = 3_000;

export function GraphPanelView(props: { mode: GraphMode; openFile: string | null }) {
  return (
    <Suspense fallback={null}>
      <GraphPanelBody {...props} />
    </Suspense>
  );
}

/**
 * Once the vault is ready and the page is idle, loads the graph's code and has it make its
 * renderer once out of sight, so that opening the graph later waits for neither. Only where the
 * page has WebGL; a failure here is left for the graph itself to report when it opens.
 */
export function usePreloadGraph(ready: boolean): void {
  useEffect(() => {
    if (!ready || typeof WebGL2RenderingContext === "undefined") return;
    let cancelled = false;
    const preload = () => {
      if (cancelled) return;
      loadBody().then((body) => cancelled || body.preloadGraph(), () => {});
    };
    const timer = window.setTimeout(() => {
      if ("requestIdleCallback" in window) window.requestIdleCallback(preload);
      else preload();
    }, GRAPH_PRELOAD_DELAY_MS);
    return () => {
      cancelled = true;
      window.clearTimeout(timer);
    };
  }, [ready]);
}
