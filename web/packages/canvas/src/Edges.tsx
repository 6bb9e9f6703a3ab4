// The arrows of a board: one drawing under the cards, with end marks, labels and wide invisible
// strokes to press on; the label field while one is written; the line of a connection on its way.
import { memo, useId } from "react";
import { cssColor, textOf, type CanvasEdge, type CanvasNode, type Point } from "./document";
import { edgePath } from "./geometry";
import type { BoardController } from "./board";
import type { CanvasTranslate } from "./host";
import { endOnEnter, stop } from "./Cards";

const DEFAULT_STROKE = "var(--kv-fg-muted)";

/** A page-unique id usable bare inside url(#...). */
function useSvgId(): string {
  return "kv-canvas-" + useId().replace(/[^A-Za-z0-9_-]/g, "");
}

/** A filled triangle turned along the curve: reversed where the arrow starts. */
function Marker({ id, color }: { id: string; color: string }) {
  return (
    <marker id={id} viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" markerUnits="userSpaceOnUse" orient="auto-start-reverse">
      <path d="M 0 0 L 10 5 L 0 10 z" style={{ fill: color }} />
    </marker>
  );
}

interface EdgesProps {
  nodes: readonly CanvasNode[];
  edges: readonly CanvasEdge[];
  selection: ReadonlySet<string>;
  editing: string | null;
}

export const Edges = memo(function Edges({ nodes, edges, selection, editing }: EdgesProps) {
  const prefix = useSvgId();
  const byId = new Map(nodes.map((n) => [n.id, n]));
  // One mark per colour in use: a mark takes its colour from its own definition.
  const colors = new Map<string, string>([[DEFAULT_STROKE, `${prefix}-m0`]]);
  for (const edge of edges) {
    const color = cssColor(edge.color);
    if (color && !colors.has(color)) colors.set(color, `${prefix}-m${colors.size}`);
  }
  return (
    <svg className="kv-canvas-edges">
      <defs>
        {[...colors].map(([color, id]) => (
          <Marker key={id} id={id} color={color} />
        ))}
      </defs>
      {edges.map((edge) => {
        const from = byId.get(edge.fromNode);
        const to = byId.get(edge.toNode);
        if (!from || !to) return null;
        const stroke = cssColor(edge.color) ?? DEFAULT_STROKE;
        return (
          <Edge
            key={edge.id}
            edge={edge}
            from={from}
            to={to}
            stroke={stroke}
            marker={colors.get(stroke)!}
            selected={selection.has(edge.id)}
            editing={editing === edge.id}
          />
        );
      })}
    </svg>
  );
});

interface EdgeProps {
  edge: CanvasEdge;
  from: CanvasNode;
  to: CanvasNode;
  stroke: string;
  marker: string;
  selected: boolean;
  editing: boolean;
}

const Edge = memo(function Edge({ edge, from, to, stroke, marker, selected, editing }: EdgeProps) {
  const curve = edgePath(from, to, edge);
  const label = textOf(edge.label);
  const url = `url(#${marker})`;
  return (
    <g className="kv-canvas-edge" data-edge={edge.id} data-selected={selected ? "" : undefined}>
      <path className="kv-canvas-edge-hit" d={curve.path} />
      <path
        className="kv-canvas-edge-line"
        d={curve.path}
        style={{ stroke }}
        strokeWidth={selected ? 3 : 2}
        markerEnd={edge.toEnd === "none" ? undefined : url}
        markerStart={edge.fromEnd === "arrow" ? url : undefined}
      />
      {label && !editing && (
        <text className="kv-canvas-edge-label" x={curve.middle.x} y={curve.middle.y}>
          {label}
        </text>
      )}
    </g>
  );
});

/** The field for an arrow's label, centred on the curve's middle. */
export function EdgeLabelField({ edge, nodes, controller, t }: { edge: CanvasEdge; nodes: readonly CanvasNode[]; controller: BoardController; t: CanvasTranslate }) {
  const from = nodes.find((n) => n.id === edge.fromNode);
  const to = nodes.find((n) => n.id === edge.toNode);
  if (!from || !to) return null;
  const { middle } = edgePath(from, to, edge);
  return (
    <input
      className="kv-canvas-input kv-canvas-edge-input"
      style={{ left: middle.x, top: middle.y }}
      aria-label={t("canvas.edgeLabel")}
      defaultValue={textOf(edge.label) ?? ""}
      autoFocus
      onPointerDown={stop}
      onDoubleClick={stop}
      onKeyDown={endOnEnter}
      onBlur={(event) => {
        const value = event.currentTarget.value.trim();
        controller.updateEdge(edge.id, { label: value === "" ? undefined : value });
        controller.endWriting();
      }}
    />
  );
}

/** The dashed line from the start dot to the pointer while connecting. */
export function ConnectLine({ from, to }: { from: Point; to: Point }) {
  const id = `${useSvgId()}-connect`;
  return (
    <svg className="kv-canvas-edges kv-canvas-connecting">
      <defs>
        <Marker id={id} color="var(--kv-accent)" />
      </defs>
      <path d={`M ${from.x} ${from.y} L ${to.x} ${to.y}`} markerEnd={`url(#${id})`} />
    </svg>
  );
}
