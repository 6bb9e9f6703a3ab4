import { describe, expect, it } from "vitest";
import { parseCanvas, serializeCanvas, type CanvasDoc, type CanvasNode } from "./document";
import { HISTORY_LIMIT, applyChange } from "./history";
import { BoardDocument } from "./model";

const card = (id: string, x = 0, extra: Partial<CanvasNode> = {}): CanvasNode => ({
  id, type: "text", text: id, x, y: 0, width: 100, height: 50, ...extra,
});

const docOf = (nodes: CanvasNode[], edges: CanvasDoc["edges"] = []): CanvasDoc => ({ nodes, edges });

function board(doc: CanvasDoc) {
  const written: string[] = [];
  const model = new BoardDocument(serializeCanvas(doc), (text) => written.push(text));
  return { model, written, doc: () => model.doc! };
}

const move = (doc: CanvasDoc, id: string, x: number): CanvasDoc => ({
  ...doc,
  nodes: doc.nodes.map((n) => (n.id === id ? { ...n, x } : n)),
});

describe("BoardDocument", () => {
  it("saves each change through the host and does not re-read its own save", () => {
    const { model, written } = board(docOf([card("a")]));
    const moved = move(model.doc!, "a", 40);
    model.commit(moved);
    expect(written).toEqual([serializeCanvas(moved)]);
    model.receive(written[0]!);
    expect(model.doc).toBe(moved);
  });

  it("replaces its cards with a change from elsewhere and keeps its history", () => {
    const { model, doc } = board(docOf([card("a")]));
    model.commit(move(doc(), "a", 40));
    model.receive(serializeCanvas(docOf([card("a", 40), card("b", 300)])));
    expect(doc().nodes.map((n) => n.id)).toEqual(["a", "b"]);
    expect(model.get().canUndo).toBe(true);
  });

  it("becomes broken on text it cannot read, and starts over with an empty canvas", () => {
    const written: string[] = [];
    const model = new BoardDocument("[1, 2", (text) => written.push(text));
    expect(model.doc).toBeNull();
    model.startOver();
    expect(model.doc).toEqual({ nodes: [], edges: [] });
    expect(written).toEqual(['{\n\t"nodes": [],\n\t"edges": []\n}']);
    expect(model.get().canUndo).toBe(false);
    model.receive("{oops");
    expect(model.doc).toBeNull();
  });

  it("undoes a drag in one step from where it began, and redoes it", () => {
    const { model, doc } = board(docOf([card("a"), card("b", 200)]));
    const start = doc();
    model.show(move(move(start, "a", 10), "b", 210));
    model.show(move(move(start, "a", 50), "b", 250));
    model.commit(doc(), { before: start });
    model.undo();
    expect(doc().nodes.map((n) => n.x)).toEqual([0, 200]);
    model.redo();
    expect(doc().nodes.map((n) => n.x)).toEqual([50, 250]);
  });

  it("keeps only the last hundred steps", () => {
    const { model, doc } = board(docOf([card("a")]));
    for (let i = 1; i <= HISTORY_LIMIT + 1; i++) model.commit(move(doc(), "a", i));
    for (let i = 0; i < HISTORY_LIMIT + 5; i++) model.undo();
    // The first step fell off: x is back to 1, not 0.
    expect(doc().nodes[0]!.x).toBe(1);
  });

  it("after a change from elsewhere, undo takes back only this board's own step", () => {
    const { model, doc, written } = board(docOf([card("a"), card("b", 200)]));
    model.commit(move(doc(), "a", 40));
    // Someone else moves b, colours a and adds c.
    const theirs = docOf([card("a", 40, { color: "4" }), card("b", 999), card("c", 600)]);
    model.receive(serializeCanvas(theirs));
    model.undo();
    expect(doc()).toEqual(docOf([card("a", 0, { color: "4" }), card("b", 999), card("c", 600)]));
    expect(parseCanvas(written.at(-1)!)).toEqual(doc());
    model.redo();
    expect(doc().nodes.map((n) => n.x)).toEqual([40, 999, 600]);
  });
});

describe("applyChange", () => {
  const base = docOf([card("a"), card("b", 200)], [{ id: "e", fromNode: "a", toNode: "b" }]);

  it("puts back deleted cards and arrows at their places", () => {
    const deleted = docOf([card("b", 200)]);
    expect(applyChange(deleted, deleted, base)).toEqual(base);
  });

  it("leaves a field that someone else changed since", () => {
    const ours = move(base, "a", 40);
    const now = move(ours, "a", 77);
    expect(applyChange(now, ours, base).nodes[0]!.x).toBe(77);
  });

  it("keeps field order when it puts back a removed field", () => {
    const coloured = docOf([card("a", 0, { color: "1", label: "x" })]);
    const plain = docOf([card("a", 0, { label: "x" })]);
    delete plain.nodes[0]!.color;
    const back = applyChange(plain, plain, coloured);
    expect(Object.keys(back.nodes[0]!)).toEqual(Object.keys(coloured.nodes[0]!));
  });

  it("does not remove a card someone else wrote in or connected to", () => {
    const added = docOf([...base.nodes, card("new", 400)], base.edges);
    const written = docOf([...base.nodes, card("new", 400, { text: "theirs" })], base.edges);
    expect(applyChange(written, added, base).nodes.map((n) => n.id)).toEqual(["a", "b", "new"]);
    const connected = docOf(added.nodes, [...base.edges, { id: "f", fromNode: "a", toNode: "new" }]);
    expect(applyChange(connected, added, base).edges.map((e) => e.id)).toEqual(["e", "f"]);
    expect(applyChange(added, added, base)).toEqual(base);
  });

  it("takes back a card and the arrow to it made in one step together", () => {
    const connected = docOf([...base.nodes, card("c", 400)], [...base.edges, { id: "g", fromNode: "b", toNode: "c" }]);
    expect(applyChange(connected, connected, base)).toEqual(base);
  });
});
