// The canvas board: an endless dotted surface with the arrows under the cards, one layer moved by
// the view, the toolbar floating at its foot. Behaviour lives in the board controller; this draws
// its snapshot and hands it the events.
import { useEffect, useRef, useState, useSyncExternalStore, type CSSProperties } from "react";
import { Button } from "@korvel/ui";
import { BoardController } from "./board";
import { Cards, ZoomContext } from "./Cards";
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
  // Moving the view changes transforms only, so panning repaints nothing: the dots are a pattern
  // one spacing larger than the board, shifted by the offset modulo the spacing.
  const spacing = DOT_SPACING * view.zoom;
  const shift = (offset: number) => (((offset % spacing) + spacing) % spacing) - spacing;
  const dots = {
    width: `calc(100% + ${2 * spacing}px)`,
    height: `calc(100% + ${2 * spacing}px)`,
    backgroundSize: `${spacing}px ${spacing}px`,
    transform: `translate(${shift(view.x)}px, ${shift(view.y)}px)`,
  } as CSSProperties;
  const layer = { transform: `translate(${view.x}px, ${view.y}px) scale(${view.zoom})` } as CSSProperties;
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
      onPointerDown={controller.pointerDown}
      onPointerMove={controller.pointerMove}
      onPointerUp={controller.pointerUp}
      onPointerCancel={controller.pointerCancel}
      onDoubleClick={controller.doubleClick}
      onKeyDown={controller.keyDown}
      onDragOver={controller.dragOver}
      onDrop={controller.drop}
    >
      <div className="kv-canvas-dots" style={dots} />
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
          <ZoomContext.Provider value={view.zoom}>
          <div className="kv-canvas-layer" style={layer}>
            <Edges nodes={doc.nodes} edges={doc.edges} selection={selection} editing={editing} />
            <Cards nodes={doc.nodes} selection={selection} editing={editing} controller={controller} host={host} t={t} />
            {editedEdge && <EdgeLabelField key={editedEdge.id} edge={editedEdge} nodes={doc.nodes} controller={controller} t={t} />}
            {connecting && <ConnectLine from={connecting.from} to={connecting.to} />}
          </div>
          </ZoomContext.Provider>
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
