import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { history, undo, undoDepth } from "@codemirror/commands";
import {
  addColumnRight, addRowBelow, alignColumn, cellStart, inTable, deleteColumn, deleteRow, formatTable, insertTable,
  nextCell, parseTable, previousCell, tableAt, tableCells, tableChange, tableLineChanges,
} from "./tables";
import { run, show, stateOf } from "./test-support/marked";

describe("table cells", () => {
  it.each([
    ["| a | b |", ["a", "b"]],
    ["a | b", ["a", "b"]],
    ["| a\\|b | c |", ["a|b", "c"]],
    ["| `x|y` | z |", ["`x|y`", "z"]],
    ["| a \\* b | c \\|", ["a \\* b", "c |"]],
    ["||", [""]],
    ["| | |", ["", ""]],
  ])("%j", (line, cells) => {
    expect(tableCells(line)).toEqual(cells);
  });
});

describe("formatTable", () => {
  it("aligns columns as their delimiters say", () => {
    expect(formatTable(["a", "bb"], ["---", "---:"], [["x", "yyyy"]])).toEqual([
      "| a   |   bb |",
      "| --- | ---: |",
      "| x   | yyyy |",
    ]);
    expect(formatTable(["ab"], [":-:"], [["abcde"]])).toEqual(["|  ab   |", "| :---: |", "| abcde |"]);
    expect(formatTable(["h"], [":--"], [])).toEqual(["| h   |", "| :-- |"]);
  });

  it("escapes every pipe, also inside code", () => {
    expect(formatTable(["a|b", "`c|d`"], ["---", "---"], [])).toEqual(["| a\\|b | `c\\|d` |", "| ---- | ------ |"]);
  });

  it("gives the same lines when it formats its own output", () => {
    const source = "| a\\|b | `x|y` | c |\n|:-|:-:|-:|\n| 1 | 2 |\n| 3 | 4 | 5 | 6 |";
    const once = parseTable(source);
    const lines = formatTable(once.header, once.align, once.body);
    expect(lines).toEqual([
      "| a\\|b | `x\\|y` |   c |",
      "| :--- | :----: | --: |",
      "| 1    |   2    |     |",
      "| 3    |   4    |   5 |",
    ]);
    const twice = parseTable(lines.join("\n"));
    expect(twice.header).toEqual(once.header);
    expect(twice.body).toEqual(once.body);
    expect(formatTable(twice.header, twice.align, twice.body)).toEqual(lines);
  });
});

describe("parseTable", () => {
  it("reads non-blank lines, any line break, and repairs the delimiter line", () => {
    expect(parseTable("| a | b |\r\n| --- | nope |\r\n\r\n| 1 |")).toEqual({
      header: ["a", "b"],
      align: ["---", "---"],
      body: [["1", ""]],
    });
    expect(parseTable("")).toEqual({ header: [""], align: ["---"], body: [] });
  });
});

describe("cellStart", () => {
  const lines = ["| a   | b   |", "| --- | --- |", "| x   | y\\|z |"];
  it.each([
    [0, 0, 2],
    [0, 1, 8],
    [1, 0, 30],
    [1, 1, 36],
  ])("row %i col %i", (row, col, offset) => {
    expect(cellStart(lines, row, col)).toBe(offset);
  });
});

describe("tableAt", () => {
  const table = "text\n| a | b |\n| - | :-: |\n| 1 | `|` 2 |\n\nafter";
  it.each([
    [6, 0, 0],
    [10, 0, 1],
    [20, 0, 1],
    [28, 1, 0],
    [40, 1, 1],
  ])("at %i: row %i col %i", (pos, row, col) => {
    const at = tableAt(EditorState.create({ doc: table }), pos);
    expect(at).toMatchObject({ fromLine: 2, toLine: 4, row, col, header: ["a", "b"], align: ["-", ":-:"], body: [["1", "`|` 2"]] });
  });

  it("is null off a row, on a lone row and over a broken delimiter line", () => {
    expect(tableAt(EditorState.create({ doc: table }), 2)).toBeNull();
    expect(tableAt(EditorState.create({ doc: "| a |\ntext" }), 0)).toBeNull();
    expect(tableAt(EditorState.create({ doc: "| a |\n| x |" }), 0)).toBeNull();
  });

  it("agrees with inTable at every position of tables whole and broken", () => {
    const docs = [table, "| a |\ntext", "| a |\n| x |", "| a | b |\n|---|---|", "x\n  | a |\n  | --- |\n  | 1 |\n| 2", "|\n|\n|", "| a |\r\n| - |\r\n| 1 |"];
    for (const doc of docs) {
      const state = EditorState.create({ doc });
      for (let pos = 0; pos <= state.doc.length; pos++) expect(inTable(state, pos), `${JSON.stringify(doc)} at ${pos}`).toBe(tableAt(state, pos) !== null);
    }
  });
});

describe("table commands", () => {
  const T = "| a | b |\n|---|--:|\n| 1 | 2 |";
  it.each([
    ["Tab moves right", nextCell, "| a‸ | b |\n|---|--:|\n| 1 | 2 |", "| a   |   ⟨b⟩ |\n| --- | --: |\n| 1   |   2 |"],
    ["Tab wraps to the next row", nextCell, "| a | b‸ |\n|---|--:|\n| 1 | 2 |", "| a   |   b |\n| --- | --: |\n| ⟨1⟩   |   2 |"],
    ["Tab after the last cell appends a row", nextCell, T.replace("2 |", "2‸ |"), "| a   |   b |\n| --- | --: |\n| 1   |   2 |\n| ‸    |     |"],
    ["Shift-Tab goes back a row", previousCell, T.replace("| 1", "| 1‸"), "| a   |   ⟨b⟩ |\n| --- | --: |\n| 1   |   2 |"],
    ["a row below the header becomes the first body row", addRowBelow, T.replace("b |", "b‸ |"), "| a   |   b |\n| --- | --: |\n|     | ‸    |\n| 1   |   2 |"],
    ["a column right", addColumnRight, T.replace("| 1", "| 1‸"), "| a   |     |   b |\n| --- | --- | --: |\n| 1   | ‸    |   2 |"],
    ["deleting the only body row leaves the header", deleteRow, T.replace("| 1", "| 1‸"), "| ⟨a⟩   |   b |\n| --- | --: |"],
    ["deleting a column", deleteColumn, T.replace("b |", "b‸ |"), "| ⟨a⟩   |\n| --- |\n| 1   |"],
    ["centring a column", alignColumn("center"), T.replace("| 1", "| 1‸"), "|  a  |   b |\n| :-: | --: |\n|  ⟨1⟩  |   2 |"],
  ])("%s", (_name, command, before, after) => {
    expect(run(command, before)).toBe(after);
  });

  it.each([
    ["Shift-Tab in the first header cell", previousCell, "| a‸ | b |\n|---|---|"],
    ["deleting the header row", deleteRow, "| a‸ | b |\n|---|---|\n| 1 | 2 |"],
    ["deleting the last column", deleteColumn, "| a‸ |\n|---|"],
    ["outside a table", nextCell, "text‸"],
    ["a table without a delimiter line", nextCell, "| a‸ |\n| b |"],
  ])("declines: %s", (_name, command, before) => {
    expect(run(command, before)).toBe(false);
  });

  it("declines in a read-only note", () => {
    expect(run(nextCell, "| a‸ |\n|---|", EditorState.readOnly.of(true))).toBe(false);
  });

  it("keeps an escaped pipe and escapes a pipe in code", () => {
    expect(run(nextCell, "| a\\|b‸ | `x|y` |\n|---|---|")).toBe("| a\\|b | ⟨`x\\|y`⟩ |\n| ---- | ------ |");
  });

  it("aligns a hand-written table on the first Tab, and later ones change the selection only", () => {
    const source = "| Name | Amount | Note |\n| --- | ---: | :---: |\n| row 1 | 7 | a |\n| row 22 | 154 | some words |";
    const { header, align, body } = parseTable(source);
    const lines = formatTable(header, align, body);
    let state = stateOf(source.replace("row 1", "row 1‸"));
    const texts: string[] = [];
    for (let i = 0; i < 5; i++) {
      let changed = true;
      nextCell({ state, dispatch: (tr) => ((state = tr.state), (changed = tr.docChanged)) });
      texts.push(show(state));
      if (i > 0) expect(changed, `Tab ${i + 1}`).toBe(false);
    }
    expect(texts[0]).toBe(lines.join("\n").replace("     7", "     ⟨7⟩"));
    expect(texts[4]).toBe(lines.join("\n").replace("some words |", "⟨some words⟩ |"));
    // Past the last cell a row is appended.
    nextCell({ state, dispatch: (tr) => (state = tr.state) });
    expect(show(state)).toBe([...lines, "| ‸       |        |            |"].join("\n"));
  });

  it("gives the same note, selection and one undo step whatever part of the note the editor has drawn", () => {
    const rows = Array.from({ length: 12 }, (_, i) => `| row ${i} | ${i * 7} | some words ${i % 5} |`);
    const source = ["above", "| Name | Amount | Note |", "| --- | ---: | :---: |", ...rows, "below"].join("\n");
    for (const separator of ["\n", "\r\n"]) {
      for (const [command, cursorLine] of [[nextCell, 8], [nextCell, 15], [previousCell, 4], [addColumnRight, 9], [alignColumn("right"), 2]] as const) {
        const start = stateOf(source, [history()], separator);
        const at = start.doc.line(cursorLine).from + 3;
        const begin = start.update({ selection: { anchor: at } }).state;
        const after = (viewport?: { from: number; to: number }) => {
          let state = begin;
          command({ state, dispatch: (tr) => (state = tr.state), viewport });
          return state;
        };
        const plain = after();
        const { doc } = begin;
        for (const viewport of [{ from: 0, to: doc.length }, { from: doc.line(6).from, to: doc.line(10).to }, { from: doc.line(12).from + 2, to: doc.length }, { from: 0, to: 2 }]) {
          const drawn = after(viewport);
          const name = JSON.stringify({ separator, cursorLine, viewport });
          expect(drawn.sliceDoc(), name).toBe(plain.sliceDoc());
          expect(show(drawn), name).toBe(show(plain));
          let undone = drawn;
          expect(undo({ state: drawn, dispatch: (tr) => (undone = tr.state) }), name).toBe(true);
          expect(undone.sliceDoc(), name).toBe(begin.sliceDoc());
          expect(undoDepth(undone), name).toBe(0);
        }
      }
    }
  });

  it("writes the note's own line breaks", () => {
    let state = stateOf("| a‸ |\n|---|", [], "\r\n");
    nextCell({ state, dispatch: (tr) => (state = tr.state) });
    expect(state.sliceDoc()).toBe("| a   |\r\n| --- |\r\n|     |");
    expect(show(state)).toBe("| a   |\n| --- |\n| ‸    |");
  });
});

describe("tableChange", () => {
  // The change of the span that differs must give exactly the text that replacing the whole span gives.
  it.each([
    ["aligning a hand-written table", "| a | bb |\n|-|--:|\n| 1 | 2 |", ["| a   |  bb |", "| --- | --: |", "| 1   |   2 |"]],
    ["an aligned table", "| a   |\n| --- |", ["| a   |", "| --- |"]],
    ["one cell grows", "| a   | b   |\n| --- | --- |\n| x   | y   |", ["| a    | b   |", "| ---- | --- |", "| xxxx | y   |"]],
    ["a row more", "| a |\n|---|", ["| a   |", "| --- |", "|     |"]],
    ["a row less", "| a |\n|---|\n| 1 |", ["| a   |", "| --- |"]],
    ["a column more", "| a |\n|---|", ["| a   |     |", "| --- | --- |"]],
    ["a column less", "| a | b |\n|---|---|", ["| a   |", "| --- |"]],
    ["escaped and coded pipes", "| a\\|b | `x|y` |\n|---|---|", ["| a\\|b | `x\\|y` |", "| ---- | ------ |"]],
    ["emoji and accents", "| 😀 | é |\n|---|---|\n| 😀😀 | x |", ["| 😀   | é   |", "| ---- | --- |", "| 😀😀 | x   |"]],
    ["a lone carriage return kept in a cell", "| a\rb |\n|---|", ["| a\rb |", "| ---- |"]],
    ...(() => {
      // Hand-written tables as the commands meet them, each with the lines its formatting gives.
      const aligned = (source: string): [string, string, string[]] => {
        const { header, align, body } = parseTable(source);
        return [source.slice(0, 24), source, formatTable(header, align, body)];
      };
      return [
        aligned("| Name | Amount | Note |\n| --- | ---: | :---: |\n| row 1 | 7 | some words 1 |\n| row 22 | 154 | x |"),
        aligned("|a|b|\n|-|-|\n|1|\n|1|2|3|\n| | |"),
        aligned("| a | `x|y` | b\\|c |\n|:-:|---|--:|\n| `|` | \\| | |"),
        aligned("| wide header text | b |\n|---|---|\n| 1 | 2 |"),
        aligned("| a | bb\n|-|-\n| 1 | 2 |  \n  | 3 | 4 |\n| 5 | 6"),
      ];
    })(),
  ])("%s", (_name, source, lines) => {
    for (const separator of ["\n", "\r\n"]) {
      if (separator === "\r\n" && source.includes("\r")) continue;
      const note = `text above\n${source}\ntext below`;
      const state = stateOf(note, [], separator);
      const from = "text above\n".length, to = from + source.length;
      const whole = state.update({ changes: { from, to, insert: lines.join(state.lineBreak) } }).state;
      const changed = state.update({ changes: tableChange(state, from, to, lines) }).state;
      expect(changed.sliceDoc()).toBe(whole.sliceDoc());
      // Line by line over any drawn part of the note: none, all of it, a line inside the table,
      // from inside to past the table, only text around it, an empty stretch.
      const { doc } = state, fromLine = 2, toLine = doc.lines - 1;
      const inside = doc.line(Math.min(3, toLine));
      const drawnParts = [undefined, { from: 0, to: doc.length }, { from: inside.from + 1, to: inside.to },
        { from: inside.from, to: doc.length }, { from: 0, to: 3 }, { from: doc.length, to: doc.length }, { from: from, to: from }];
      for (const drawn of drawnParts) {
        const lineByLine = state.update({ changes: tableLineChanges(state, fromLine, toLine, lines, drawn) }).state;
        expect(lineByLine.sliceDoc(), JSON.stringify({ separator, drawn })).toBe(whole.sliceDoc());
      }
    }
  });
});

describe("insertTable", () => {
  it.each([
    ["an empty first line", 2, 3, "‸", "| ⟨Column 1⟩ | Column 2 | Column 3 |\n| -------- | -------- | -------- |\n|          |          |          |\n|          |          |          |"],
    ["a line with text", 1, 1, "text‸\nmore", "text\n\n| ⟨Column 1⟩ |\n| -------- |\n|          |\nmore"],
    ["an empty line under a paragraph", 1, 1, "para\n‸", "para\n\n| ⟨Column 1⟩ |\n| -------- |\n|          |"],
    ["a white-space line under a blank one", 0, 1, "para\n\n  ‸", "para\n\n| ⟨Column 1⟩ |\n| -------- |"],
  ])("on %s", (_name, rows, cols, before, after) => {
    expect(run(insertTable(rows, cols), before)).toBe(after);
  });

  it("declines in a read-only note", () => {
    expect(run(insertTable(), "‸", EditorState.readOnly.of(true))).toBe(false);
  });
});
