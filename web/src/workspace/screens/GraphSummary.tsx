// What the graph tabs show until the graph is drawn: how many notes and links there are, and how to
// move between them with the keyboard.
import { Icon } from "@korvel/ui";
import type { LinkGraph } from "@korvel/core";
import { plural } from "../../lib/messages";
import { useIndex } from "../context";

/** Notes of the vault and the links between them (each linking note and target once). */
export function graphSize(graph: LinkGraph): { notes: number; links: number } {
  let links = 0;
  for (const [from, out] of graph.outgoing) {
    const targets = new Set<string>();
    for (const link of out) if (link.to !== null && link.to !== from && graph.notes.has(link.to)) targets.add(link.to);
    links += targets.size;
  }
  return { notes: graph.notes.size, links };
}

/** The notes linked with one note, either way. */
export function neighbours(graph: LinkGraph, path: string): number {
  const near = new Set<string>();
  for (const link of graph.outgoing.get(path) ?? []) if (link.to !== null && link.to !== path) near.add(link.to);
  for (const back of graph.backlinks.get(path) ?? []) if (back.from !== path) near.add(back.from);
  return near.size;
}

export function GraphSummary({ note }: { note?: string | null }) {
  const graph = useIndex((i) => i.graph);
  let text: string;
  if (note) {
    text = plural(neighbours(graph, note), "panels.graph.local.one", "panels.graph.local.other");
  } else {
    const { notes, links } = graphSize(graph);
    text = plural(notes, "panels.graph.summary.one", "panels.graph.summary.other", { links });
  }
  return (
    <div className="kv-graph-summary">
      <Icon name="graph" size={40} />
      <p>{text}</p>
    </div>
  );
}
