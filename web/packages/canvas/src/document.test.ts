import { describe, expect, it } from "vitest";
import { cssColor, emptyCanvasText, isCanvas, newId, parseCanvas, serializeCanvas } from "./document";

describe("parseCanvas", () => {
  it.each([
    ["", { nodes: [], edges: [] }],
    [" \n\t", { nodes: [], edges: [] }],
    ["{}", { nodes: [], edges: [] }],
    ['{"nodes": 5, "edges": "x"}', { nodes: [], edges: [] }],
  ])("reads %j as an empty canvas", (text, expected) => {
    expect(parseCanvas(text)).toEqual(expected);
  });

  it.each([
    ["[]", "not a canvas"],
    ["null", "not a canvas"],
    ['"text"', "not a canvas"],
    ["{", SyntaxError],
  ])("refuses %j", (text, error) => {
    expect(() => parseCanvas(text)).toThrow(error as string);
  });

  it("repairs boxes, drops cards it cannot draw and the arrows that used them", () => {
    const doc = parseCanvas(
      JSON.stringify({
        nodes: [
          { id: "a", type: "text", text: "A", x: 1.5, y: -2, width: 5, height: 100 },
          { id: "b", type: "file", file: "Plan.md" },
          { id: "c", type: "image", x: 0, y: 0, width: 10, height: 10 },
          { id: 7, type: "text" },
          "not a card",
          { id: "d", type: "group", x: "left", y: null, width: Infinity, height: -5 },
        ],
        edges: [
          { id: "e1", fromNode: "a", toNode: "b", fromSide: "middle", toSide: "left" },
          { id: "e2", fromNode: "a", toNode: "c" },
          { id: "e3", fromNode: "a" },
          { id: 4, fromNode: "a", toNode: "b" },
          null,
        ],
      }),
    );
    expect(doc.nodes).toEqual([
      { id: "a", type: "text", text: "A", x: 1.5, y: -2, width: 20, height: 100 },
      { id: "b", type: "file", file: "Plan.md", x: 0, y: 0, width: 250, height: 60 },
      { id: "d", type: "group", x: 0, y: 0, width: 250, height: 20 },
    ]);
    expect(doc.edges).toEqual([{ id: "e1", fromNode: "a", toNode: "b", toSide: "left" }]);
  });

  it("gives repeated card and arrow ids new ones, keeping arrows on the first card of an id", () => {
    const doc = parseCanvas(
      JSON.stringify({
        nodes: [
          { id: "a", type: "text", text: "first", x: 0, y: 0, width: 100, height: 50 },
          { id: "a", type: "text", text: "second", x: 200, y: 0, width: 100, height: 50 },
          { id: "b", type: "text", text: "third", x: 400, y: 0, width: 100, height: 50 },
        ],
        edges: [
          { id: "e", fromNode: "a", toNode: "b" },
          { id: "e", fromNode: "b", toNode: "a" },
          { id: "b", fromNode: "a", toNode: "b" },
        ],
      }),
    );
    const ids = [...doc.nodes.map((n) => n.id), ...doc.edges.map((e) => e.id)];
    expect(new Set(ids).size).toBe(6);
    expect(doc.nodes.map((n) => n.text)).toEqual(["first", "second", "third"]);
    expect(doc.nodes[0]!.id).toBe("a");
    expect(doc.nodes[1]!.id).toMatch(/^[0-9a-f]{16}$/);
    expect(doc.edges[0]!.id).toBe("e");
    expect(doc.edges.map((e) => [e.fromNode, e.toNode])).toEqual([["a", "b"], ["b", "a"], ["a", "b"]]);
  });
});

describe("serializeCanvas", () => {
  it("writes unknown fields back unchanged and in place, with whole-number boxes", () => {
    const text = [
      "{",
      '\t"version": "x",',
      '\t"nodes": [',
      "\t\t{",
      '\t\t\t"id": "a",',
      '\t\t\t"mood": {"deep": [1, 2]},',
      '\t\t\t"type": "text",',
      '\t\t\t"x": 10.5,',
      '\t\t\t"y": 10.4,',
      '\t\t\t"width": -0.4,',
      '\t\t\t"color": "rainbow"',
      "\t\t}",
      "\t],",
      '\t"edges": [{"id": "e", "fromNode": "a", "toNode": "a", "toEnd": "diamond", "extra": true}],',
      '\t"meta": null',
      "}",
    ].join("\n");
    const out = serializeCanvas(parseCanvas(text));
    expect(out).toBe(
      [
        "{",
        '\t"version": "x",',
        '\t"nodes": [',
        "\t\t{",
        '\t\t\t"id": "a",',
        '\t\t\t"mood": {',
        '\t\t\t\t"deep": [',
        "\t\t\t\t\t1,",
        "\t\t\t\t\t2",
        "\t\t\t\t]",
        "\t\t\t},",
        '\t\t\t"type": "text",',
        '\t\t\t"x": 11,',
        '\t\t\t"y": 10,',
        // Too small: raised to the least size before rounding.
        '\t\t\t"width": 20,',
        '\t\t\t"color": "rainbow",',
        '\t\t\t"height": 60',
        "\t\t}",
        "\t],",
        '\t"edges": [',
        "\t\t{",
        '\t\t\t"id": "e",',
        '\t\t\t"fromNode": "a",',
        '\t\t\t"toNode": "a",',
        '\t\t\t"toEnd": "diamond",',
        '\t\t\t"extra": true',
        "\t\t}",
        "\t],",
        '\t"meta": null',
        "}",
      ].join("\n"),
    );
    // A second round changes nothing.
    expect(serializeCanvas(parseCanvas(out))).toBe(out);
  });

  it.each([
    [10.5, 11],
    [10.4, 10],
    [-10.5, -10],
    [-10.6, -11],
  ])("writes the position %d as %d", (x, written) => {
    const text = serializeCanvas({ nodes: [{ id: "a", type: "text", x, y: 0, width: 20, height: 20 }], edges: [] });
    expect(JSON.parse(text).nodes[0].x).toBe(written);
  });

  it("writes an empty canvas on four lines with no line break at the end", () => {
    expect(emptyCanvasText).toBe('{\n\t"nodes": [],\n\t"edges": []\n}');
    expect(parseCanvas(emptyCanvasText)).toEqual({ nodes: [], edges: [] });
  });
});

describe("ids, names and colours", () => {
  it("makes 16 lower-case hex digits, different each time", () => {
    const ids = new Set(Array.from({ length: 50 }, newId));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{16}$/);
  });

  it.each([
    ["Board.canvas", true],
    ["folder/BOARD.CANVAS", true],
    ["notes.canvas.md", false],
    ["canvas", false],
  ])("isCanvas(%j) is %s", (path, expected) => {
    expect(isCanvas(path)).toBe(expected);
  });

  it.each([
    [undefined, undefined],
    ["", undefined],
    ["1", "#e93147"],
    ["6", "#a882ff"],
    ["7", undefined],
    ["#AbC", "#AbC"],
    ["#11223344", "#11223344"],
    ["#12", undefined],
    ["#123456789", undefined],
    ["red", undefined],
    ["toString", undefined],
    [3, undefined],
  ])("cssColor(%j) is %j", (color, expected) => {
    expect(cssColor(color)).toBe(expected);
  });
});
