// The cards of a board: text, file, link and group, their in-place writing and their handles.
import { createContext, memo, useContext, useEffect, useState, type CSSProperties, type KeyboardEvent } from "react";
import { Button, Icon } from "@korvel/ui";
import { noteTitle } from "@korvel/core";
import { SIDES, cssColor, textOf, type CanvasNode } from "./document";
import type { BoardController } from "./board";
import type { CanvasHost, CanvasTranslate } from "./host";
import { ClipBox, MarkdownLite, cardFileText } from "./MarkdownLite";

interface CardsProps {
  nodes: readonly CanvasNode[];
  selection: ReadonlySet<string>;
  editing: string | null;
  controller: BoardController;
  host: CanvasHost;
  t: CanvasTranslate;
}

const LABEL_LIMIT = 60;

function cardLabel(node: CanvasNode, index: number, t: CanvasTranslate): string {
  switch (node.type) {
    case "text": {
      const first = (textOf(node.text) ?? "").split(/\r\n|\r|\n/)[0]!.trim();
      return first === "" ? t("canvas.node", { n: index + 1 }) : first.slice(0, LABEL_LIMIT);
    }
    case "file":
      return noteTitle(textOf(node.file) ?? "");
    case "link":
      return textOf(node.url) ?? "";
    case "group":
      return textOf(node.label) || t("canvas.newGroup");
  }
}

/** Groups first, so they lie under the other cards; each kind in list order. */
export const Cards = memo(function Cards({ nodes, selection, editing, controller, host, t }: CardsProps) {
  const placed = nodes.map((node, index) => ({ node, index }));
  const order = [...placed.filter((p) => p.node.type === "group"), ...placed.filter((p) => p.node.type !== "group")];
  return (
    <>
      {order.map(({ node, index }) => (
        <Card
          key={node.id}
          node={node}
          index={index}
          selected={selection.has(node.id)}
          editing={editing === node.id}
          controller={controller}
          host={host}
          t={t}
        />
      ))}
    </>
  );
});

interface CardProps {
  node: CanvasNode;
  index: number;
  selected: boolean;
  editing: boolean;
  controller: BoardController;
  host: CanvasHost;
  t: CanvasTranslate;
}

const Card = memo(function Card({ node, index, selected, editing, controller, host, t }: CardProps) {
  const color = cssColor(node.color);
  const style = { left: node.x, top: node.y, width: node.width, height: node.height, "--kv-card-color": color } as CSSProperties;
  return (
    <div
      className={`kv-canvas-card kv-canvas-card--${node.type}`}
      data-node={node.id}
      data-selected={selected ? "" : undefined}
      data-colored={color ? "" : undefined}
      role="group"
      aria-label={cardLabel(node, index, t)}
      style={style}
    >
      {node.type === "text" && <TextCard node={node} editing={editing} controller={controller} t={t} />}
      {node.type === "file" && <FileCard node={node} host={host} t={t} />}
      {node.type === "link" && <LinkCard node={node} />}
      {node.type === "group" && <GroupLabel node={node} editing={editing} controller={controller} t={t} />}
      {selected && !editing && <Handles hint={t("canvas.hint")} touch={controller.touch} />}
    </div>
  );
});

/**
 * The view's zoom, for the few things that keep their size on screen. Only they read it, so a
 * zoom redraws them and not every card.
 */
export const ZoomContext = createContext(1);

/** Screen pixels of a handle: larger for fingers. */
const HANDLE_PX = { mouse: 10, touch: 20 } as const;

function Handles({ hint, touch }: { hint: string; touch: boolean }) {
  const zoom = useContext(ZoomContext);
  const size = (touch ? HANDLE_PX.touch : HANDLE_PX.mouse) / zoom;
  const dot = { width: size, height: size, borderWidth: 1.5 / zoom } as CSSProperties;
  const corner = { width: size * 1.6, height: size * 1.6, borderWidth: 1.5 / zoom } as CSSProperties;
  return (
    <>
      {SIDES.map((side) => (
        <span key={side} className={`kv-canvas-dot kv-canvas-dot--${side}`} style={dot} data-handle="connect" data-side={side} title={hint} />
      ))}
      <span className="kv-canvas-resize" style={corner} data-handle="resize" />
    </>
  );
}

/** Enter and Escape end writing in a one-line field; its blur saves. */
function endOnEnter(event: KeyboardEvent<HTMLInputElement>): void {
  if (event.key === "Enter" || event.key === "Escape") {
    event.preventDefault();
    event.currentTarget.blur();
  }
}

const stop = (event: { stopPropagation(): void }) => event.stopPropagation();

function TextCard({ node, editing, controller, t }: { node: CanvasNode; editing: boolean; controller: BoardController; t: CanvasTranslate }) {
  const text = textOf(node.text) ?? "";
  if (!editing) return <MarkdownLite text={text} />;
  return (
    <textarea
      className="kv-canvas-input kv-canvas-textarea"
      aria-label={t("canvas.newCard")}
      defaultValue={text}
      autoFocus
      onFocus={(event) => {
        const end = event.currentTarget.value.length;
        event.currentTarget.setSelectionRange(end, end);
      }}
      onPointerDown={stop}
      onDoubleClick={stop}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          event.currentTarget.blur();
        }
      }}
      onBlur={(event) => {
        const field = event.currentTarget;
        const value = field.value;
        // Grows to fit what was written, in layout pixels; never shrinks. The field fills the card,
        // so it is measured collapsed to give the height of its text alone.
        const style = field.style.cssText;
        field.style.cssText = `${style};flex:none;height:0`;
        const height = Math.max(node.height, field.scrollHeight + 4);
        field.style.cssText = style;
        controller.updateNode(node.id, { text: value, height });
        controller.endWriting();
      }}
    />
  );
}

function FileCard({ node, host, t }: { node: CanvasNode; host: CanvasHost; t: CanvasTranslate }) {
  // Follows every change of the vault: the file may come, go or change.
  host.useRevision();
  const path = textOf(node.file) ?? "";
  const exists = host.has(path);
  const title = noteTitle(path);
  let body;
  if (!exists) body = <p className="kv-canvas-missing">{t("canvas.missing", { path })}</p>;
  else if (host.isImage(path)) body = <CardImage host={host} path={path} alt={title} />;
  else body = <MarkdownLite text={cardFileText(host.fileText(path) ?? "")} />;
  return (
    <>
      <div className="kv-canvas-card-head">
        <Icon name="file" size={14} />
        <span className="kv-canvas-card-title">{title}</span>
        {exists && (
          <Button variant="ghost" size="sm" onClick={() => host.open(path)}>
            {t("canvas.open")}
          </Button>
        )}
      </div>
      <ClipBox className="kv-canvas-card-body">{body}</ClipBox>
    </>
  );
}

function CardImage({ host, path, alt }: { host: CanvasHost; path: string; alt: string }) {
  const [src, setSrc] = useState<string | undefined>(undefined);
  useEffect(() => {
    let live = true;
    const url = host.imageUrl(path);
    if (typeof url === "string" || url === undefined) setSrc(url);
    else void url.then((value) => live && setSrc(value));
    return () => {
      live = false;
    };
  }, [host, path]);
  return src ? <img className="kv-canvas-image" src={src} alt={alt} draggable={false} /> : null;
}

function webAddress(url: string): { host: string; web: boolean } {
  try {
    const parsed = new URL(url);
    return { host: parsed.hostname || url, web: parsed.protocol === "http:" || parsed.protocol === "https:" };
  } catch {
    return { host: url, web: false };
  }
}

/**
 * A web page as its address: a link that opens in a new tab without opener or referrer. The page
 * itself is never loaded into ours.
 */
function LinkCard({ node }: { node: CanvasNode }) {
  const url = textOf(node.url) ?? "";
  const { host, web } = webAddress(url);
  return (
    <>
      <div className="kv-canvas-card-head">
        <Icon name="external" size={14} />
        <span className="kv-canvas-card-title">{host}</span>
      </div>
      <ClipBox className="kv-canvas-card-body">
        {web ? (
          <a className="kv-canvas-url" href={url} target="_blank" rel="noopener noreferrer">
            {url}
          </a>
        ) : (
          <span className="kv-canvas-url">{url}</span>
        )}
      </ClipBox>
    </>
  );
}

function GroupLabel({ node, editing, controller, t }: { node: CanvasNode; editing: boolean; controller: BoardController; t: CanvasTranslate }) {
  const label = textOf(node.label) ?? "";
  if (!editing) return <div className="kv-canvas-group-label">{label || t("canvas.newGroup")}</div>;
  return (
    <input
      className="kv-canvas-input kv-canvas-group-label kv-canvas-group-input"
      aria-label={t("canvas.addGroup")}
      defaultValue={label}
      autoFocus
      onPointerDown={stop}
      onDoubleClick={stop}
      onKeyDown={endOnEnter}
      onBlur={(event) => {
        const value = event.currentTarget.value;
        if (value !== label) controller.updateNode(node.id, { label: value });
        controller.endWriting();
      }}
    />
  );
}

export { endOnEnter, stop };
