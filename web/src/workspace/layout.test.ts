import { describe, expect, it } from "vitest";
import {
  activateTab, activeFile, activePane, closePane, closeTab, cycleTab, emptyLayout, focusPane, openFile, parseLayout,
  pruneMissing, removePath, renamePath, serializeLayout, setSides, splitRight, type Layout,
} from "./layout";

type PaneSpec = [id: string, tabs: string[], active: string | null];

/** A layout from its panes; the active pane is the first unless named. */
function lay(panes: PaneSpec[], active = panes[0]![0]): Layout {
  return { ...emptyLayout(), panes: panes.map(([id, tabs, a]) => ({ id, tabs, active: a })), activePane: active };
}

/** The panes and active pane of a layout in the same short form. */
const shape = (l: Layout) => ({ panes: l.panes.map((p): PaneSpec => [p.id, p.tabs, p.active]), active: l.activePane });

describe("layout functions", () => {
  const abc = lay([["p1", ["a", "b", "c"], "b"]]);
  const two = lay([["p1", ["a"], "a"], ["p2", ["x"], "x"]], "p2");

  it.each<[string, Layout, (l: Layout) => Layout, PaneSpec[], string]>([
    // openFile
    ["open a new file after the active tab", abc, (l) => openFile(l, "n"), [["p1", ["a", "b", "n", "c"], "n"]], "p1"],
    ["open a file already open activates it", abc, (l) => openFile(l, "c"), [["p1", ["a", "b", "c"], "c"]], "p1"],
    ["open into an empty pane", emptyLayout(), (l) => openFile(l, "n"), [["p1", ["n"], "n"]], "p1"],
    ["open into another pane makes it active", two, (l) => openFile(l, "n", "p1"), [["p1", ["a", "n"], "n"], ["p2", ["x"], "x"]], "p1"],
    ["open with no active tab appends", lay([["p1", ["a", "b"], null]]), (l) => openFile(l, "n"), [["p1", ["a", "b", "n"], "n"]], "p1"],
    // closeTab
    ["close the active middle tab activates its right neighbour", abc, (l) => closeTab(l, "p1", "b"), [["p1", ["a", "c"], "c"]], "p1"],
    ["close the active last tab activates the one before", lay([["p1", ["a", "b", "c"], "c"]]), (l) => closeTab(l, "p1", "c"), [["p1", ["a", "b"], "b"]], "p1"],
    ["close a background tab keeps the active one", abc, (l) => closeTab(l, "p1", "a"), [["p1", ["b", "c"], "b"]], "p1"],
    ["close a tab that is not there", abc, (l) => closeTab(l, "p1", "zz"), [["p1", ["a", "b", "c"], "b"]], "p1"],
    ["close the last tab of one of two panes closes the pane", two, (l) => closeTab(l, "p2", "x"), [["p1", ["a"], "a"]], "p1"],
    ["the last pane stays, empty", lay([["p1", ["a"], "a"]]), (l) => closeTab(l, "p1", "a"), [["p1", [], null]], "p1"],
    // activateTab, focusPane
    ["activate a tab in another pane", two, (l) => activateTab(l, "p1", "a"), [["p1", ["a"], "a"], ["p2", ["x"], "x"]], "p1"],
    ["focus an existing pane", two, (l) => focusPane(l, "p1"), [["p1", ["a"], "a"], ["p2", ["x"], "x"]], "p1"],
    ["focus an unknown pane changes nothing", two, (l) => focusPane(l, "p9"), [["p1", ["a"], "a"], ["p2", ["x"], "x"]], "p2"],
    // cycleTab
    ["next tab", abc, (l) => cycleTab(l, 1), [["p1", ["a", "b", "c"], "c"]], "p1"],
    ["next tab wraps", lay([["p1", ["a", "b", "c"], "c"]]), (l) => cycleTab(l, 1), [["p1", ["a", "b", "c"], "a"]], "p1"],
    ["previous tab wraps", lay([["p1", ["a", "b", "c"], "a"]]), (l) => cycleTab(l, -1), [["p1", ["a", "b", "c"], "c"]], "p1"],
    ["cycle without an active tab starts at index 0", lay([["p1", ["a", "b"], null]]), (l) => cycleTab(l, 1), [["p1", ["a", "b"], "b"]], "p1"],
    ["cycle in a pane without tabs", emptyLayout(), (l) => cycleTab(l, 1), [["p1", [], null]], "p1"],
    // splitRight
    ["split takes the lowest free id, right of the active pane", lay([["p1", ["a"], "a"], ["p3", ["c"], "c"]]), splitRight,
      [["p1", ["a"], "a"], ["p2", ["a"], "a"], ["p3", ["c"], "c"]], "p2"],
    ["split of a pane without an active file is empty", lay([["p1", [], null]]), splitRight, [["p1", [], null], ["p2", [], null]], "p2"],
    ["split with four panes changes nothing", lay([["p1", [], null], ["p2", [], null], ["p3", [], null], ["p4", [], null]], "p2"), splitRight,
      [["p1", [], null], ["p2", [], null], ["p3", [], null], ["p4", [], null]], "p2"],
    // closePane
    ["close the active pane activates the one before it", lay([["p1", [], null], ["p2", [], null], ["p3", [], null]], "p2"), (l) => closePane(l, "p2"),
      [["p1", [], null], ["p3", [], null]], "p1"],
    ["close the first, active pane activates the new first", two, (l) => closePane(focusPane(l, "p1"), "p1"), [["p2", ["x"], "x"]], "p2"],
    ["close a background pane keeps the active one", two, (l) => closePane(l, "p1"), [["p2", ["x"], "x"]], "p2"],
    ["the only pane is never closed", lay([["p1", ["a"], "a"]]), (l) => closePane(l, "p1"), [["p1", ["a"], "a"]], "p1"],
    // renamePath
    ["a folder rename carries its files and leaves look-alikes", lay([["p1", ["A/x.md", "AB/y.md", "A"], "A/x.md"]]), (l) => renamePath(l, "A", "B"),
      [["p1", ["B/x.md", "AB/y.md", "B"], "B/x.md"]], "p1"],
    ["a file rename in every pane", lay([["p1", ["a.md"], "a.md"], ["p2", ["q", "a.md"], "q"]]), (l) => renamePath(l, "a.md", "b.md"),
      [["p1", ["b.md"], "b.md"], ["p2", ["q", "b.md"], "q"]], "p1"],
    // removePath, pruneMissing
    ["remove closes the path everywhere and empties panes close", lay([["p1", ["a", "b"], "a"], ["p2", ["a"], "a"]], "p2"), (l) => removePath(l, "a"),
      [["p1", ["b"], "b"]], "p1"],
    ["prune closes every missing tab", lay([["p1", ["a", "gone", "korvel:graph"], "gone"], ["p2", ["gone2"], "gone2"]]),
      (l) => pruneMissing(l, (p) => p === "a" || p.startsWith("korvel:")), [["p1", ["a", "korvel:graph"], "korvel:graph"]], "p1"],
  ])("%s", (_name, input, change, panes, active) => {
    const before = JSON.stringify(input);
    const out = change(input);
    expect(shape(out)).toEqual({ panes, active });
    // The input is never changed.
    expect(JSON.stringify(input)).toBe(before);
  });

  it("reads the active pane and file with fallbacks", () => {
    expect(activeFile(lay([["p1", ["a"], "a"], ["p2", ["x"], "x"]], "p2"))).toBe("x");
    expect(activePane(lay([["p1", ["a"], "a"]], "p7")).id).toBe("p1");
    expect(activePane({ ...emptyLayout(), panes: [] })).toEqual({ id: "p1", tabs: [], active: null });
  });

  it("switches side panels and returns the same value when nothing changes", () => {
    const l = emptyLayout();
    expect(setSides(l, { leftPanel: "files", leftOpen: true })).toBe(l);
    expect(setSides(l, { rightPanel: "comments" })).toMatchObject({ rightPanel: "comments", rightOpen: true });
  });
});

describe("parseLayout", () => {
  const stored = (value: unknown) => JSON.stringify(value);
  const pane = (id: unknown, tabs: unknown, active?: unknown) => ({ id, tabs, active });

  it.each<[string, string | null | undefined, Partial<Layout> | "empty"]>([
    ["nothing stored", null, "empty"],
    ["empty text", "", "empty"],
    ["not JSON", "{panes:", "empty"],
    ["not an object", stored([1, 2]), "empty"],
    ["no usable pane", stored({ panes: [pane(1, []), pane("p1", "a")] }), "empty"],
    ["six panes keep the first four", stored({ panes: ["p1", "p2", "p3", "p4", "p5", "p6"].map((id) => pane(id, [])), activePane: "p6" }),
      { panes: ["p1", "p2", "p3", "p4"].map((id) => ({ id, tabs: [], active: null })), activePane: "p1" }],
    ["tabs that are not text are dropped, an unknown active takes the first tab", stored({ panes: [pane("p1", [1, "a", null, "b", "a"], "zz")] }),
      { panes: [{ id: "p1", tabs: ["a", "b"], active: "a" }] }],
    ["a repeated pane id is kept once", stored({ panes: [pane("p1", ["a"], "a"), pane("p1", ["b"], "b")] }),
      { panes: [{ id: "p1", tabs: ["a"], active: "a" }] }],
    ["unknown panels fall back", stored({ panes: [pane("p1", [])], leftPanel: "graph", rightPanel: "nonsense" }),
      { leftPanel: "files", rightPanel: "backlinks" }],
    ["known panels are kept", stored({ panes: [pane("p1", [])], leftPanel: "tags", rightPanel: "drive" }), { leftPanel: "tags", rightPanel: "drive" }],
    ["sides are open unless stored as false", stored({ panes: [pane("p1", [])], leftOpen: "no", rightOpen: false }), { leftOpen: true, rightOpen: false }],
    ["the active pane is kept when it names a kept pane", stored({ panes: [pane("p1", []), pane("p2", ["x"], "x")], activePane: "p2" }),
      { activePane: "p2" }],
  ])("%s", (_name, text, expected) => {
    const layout = parseLayout(text);
    if (expected === "empty") expect(layout).toEqual(emptyLayout());
    else expect(layout).toMatchObject(expected);
  });

  it("reads back what was stored", () => {
    const l = splitRight(openFile(openFile(emptyLayout(), "a.md"), "b.md"));
    const back = parseLayout(serializeLayout({ ...l, leftPanel: "search", rightOpen: false }));
    expect(back).toEqual({ ...l, leftPanel: "search", rightOpen: false });
    expect(Object.keys(JSON.parse(serializeLayout(l)))).toEqual(["panes", "activePane", "leftPanel", "rightPanel", "leftOpen", "rightOpen"]);
  });
});
