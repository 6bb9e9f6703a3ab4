// The canvas board: an endless dotted surface with the arrows under the cards, one layer moved by
// the view, the toolbar floating at its foot. Behaviour lives in the board controller; this draws
// its snapshot and hands it the events.
import { useEffect, useRef, useState, useSyncExternalStore, type CSSProperties } from "react";
import { Button } from "@korvel/ui";
import { BoardController } from "./board";
import { Cards } from "./Cards";
import { ConnectLine, EdgeLabelField, Edges } from "./Edges";
import type { CanvasHost, CanvasTranslate } from "./host";
import { Toolbar } from "./Toolbar";

export interface CanvasBoardProps {
  host: CanvasHost;
  /** The canvas file's title, for the board's name. */
  title: string;
  t: CanvasTranslate;
  /** Shows the file as text instead; the board offers it only when given. */
  onEditAsText?: () => void;
}

const DOT_SPACING = 24;

function coarsePointer(): boolean {
  return typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;
}

/** One board per file: give it a new `key` for another file or host. */
export function CanvasBoard({ host, title, t, onEditAsText }: CanvasBoardProps) {
  const [controller] = useState(() => new BoardController(host, { touch: coarsePointer() }));
  const state = useSyncExternalStore(controller.subscribe, controller.get, controller.get);
  const board = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const stop = controller.attach(board.current!);
    return () => {
      stop();
      controller.dispose();
    };
  }, [controller]);

  const { doc, view, selection, editing, connecting, panning } = state;
  const spacing = DOT_SPACING * view.zoom;
  const surface = {
    backgroundSize: `${spacing}px ${spacing}px`,
    backgroundPosition: `${view.x}px ${view.y}px`,
  } as CSSProperties;
  const layer = {
    transform: `translate(${view.x}px, ${view.y}px) scale(${view.zoom})`,
    "--kv-canvas-zoom": view.zoom,
  } as CSSProperties;
  const editedEdge = doc && editing !== null ? doc.edges.find((e) => e.id === editing) : undefined;

  return (
    <div
      ref={board}
      className="kv-canvas"
      role="application"
      aria-label={t("canvas.label", { name: title })}
      aria-roledescription={t("canvas.role")}
      tabIndex={0}
      data-file-drop=""
      data-touch={controller.touch ? "" : undefined}
      data-panning={panning ? "" : undefined}
      style={surface}
      onPointerDown={controller.pointerDown}
      onPointerMove={controller.pointerMove}
      onPointerUp={controller.pointerUp}
      onPointerCancel={controller.pointerCancel}
      onDoubleClick={controller.doubleClick}
      onKeyDown={controller.keyDown}
      onDragOver={controller.dragOver}
      onDrop={controller.drop}
    >
      {doc === null ? (
        <div role="alert" className="kv-canvas-broken">
          <p>{t("canvas.invalid")}</p>
          <div className="kv-canvas-broken-actions">
            {onEditAsText && (
              <Button variant="secondary" onClick={onEditAsText}>
                {t("canvas.editAsText")}
              </Button>
            )}
            <Button onClick={controller.startOver}>{t("canvas.startOver")}</Button>
          </div>
        </div>
      ) : (
        <>
          <div className="kv-canvas-layer" style={layer}>
            <Edges nodes={doc.nodes} edges={doc.edges} selection={selection} editing={editing} />
            <Cards nodes={doc.nodes} selection={selection} editing={editing} controller={controller} host={host} t={t} />
            {editedEdge && <EdgeLabelField key={editedEdge.id} edge={editedEdge} nodes={doc.nodes} controller={controller} t={t} />}
            {connecting && <ConnectLine from={connecting.from} to={connecting.to} />}
          </div>
          {doc.nodes.length === 0 && (
            <p className="kv-canvas-empty">
              {t("canvas.empty")} {t(controller.touch ? "canvas.hintTouch" : "canvas.hint")}
            </p>
          )}
          <Toolbar controller={controller} host={host} t={t} hasSelection={selection.size > 0} onEditAsText={onEditAsText} />
        </>
      )}
    </div>
  );
}
