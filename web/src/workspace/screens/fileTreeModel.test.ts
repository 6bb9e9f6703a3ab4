import { describe, expect, it } from "vitest";
import { NEW_FOLDER_SEGMENT, accessMarks, ancestors, buildTree, dropTarget, markKey, rowFolder, treeRows, type TreeRow } from "./fileTreeModel";

const rowsOf = (paths: string[], open: string[] = []) => treeRows(buildTree(paths), new Set(open));
const shown = (rows: TreeRow[]) => rows.map((r) => `${"  ".repeat(r.depth - 1)}${r.kind === "new-folder" ? "+" : r.name}`);

describe("file tree rows", () => {
  it("lists folders before files at each level, opens only open folders, and puts a new-folder row first inside", () => {
    const rows = rowsOf(["b.md", "Projects/Plan.md", "Projects/Old/x.md", "a.canvas", "photo.PNG", "Archive/y.md"], ["Projects"]);
    expect(shown(rows)).toEqual(["Archive", "Projects", "  +", "  Old", "  Plan", "a", "b", "photo.PNG"]);
    const newFolder = rows[2]!;
    expect(newFolder).toEqual({ kind: "new-folder", path: `Projects/${NEW_FOLDER_SEGMENT}`, name: "", depth: 2, parent: "Projects" });
    expect(rows.find((r) => r.name === "Plan")).toEqual({ kind: "file", path: "Projects/Plan.md", name: "Plan", depth: 2, parent: "Projects" });
  });

  it("sorts ignoring case and accents, and digit runs by number", () => {
    expect(shown(rowsOf(["Note 10/a.md", "note 2/a.md"]))).toEqual(["note 2", "Note 10"]);
    expect(shown(rowsOf(["Zebra.md", "écrire.md", "Apple.md", "item 10.md", "item 9.md"]))).toEqual(["Apple", "écrire", "item 9", "item 10", "Zebra"]);
  });

  it("leaves hidden paths out, so a vault with only settings folders is empty", () => {
    const tree = buildTree([".obsidian/app.json", ".korvel/settings.json", "Notes/.trash/x.md"]);
    expect(tree.empty).toBe(true);
    expect(treeRows(tree, new Set())).toEqual([]);
    expect(buildTree(["a.md"]).empty).toBe(false);
  });
});

describe("dragging rules", () => {
  const rows = rowsOf(["Projects/A.md", "Projects/Sub/B.md", "A/B/c.md", "top.md"], ["Projects", "A", "A/B"]);
  const row = (path: string) => rows.find((r) => r.path === path)!;

  it.each([
    // A note in Projects: nowhere inside Projects, anywhere else, and the top level.
    ["Projects/A.md", "Projects", null],
    ["Projects/A.md", "Projects/Sub", "Projects/Sub"],
    ["Projects/A.md", "A", "A"],
    ["Projects/A.md", "", ""],
    ["top.md", "", null],
    // A folder never into itself or below itself.
    ["A", "A", null],
    ["A", "A/B", null],
    ["A/B", "A", null],
    ["A/B", "Projects", "Projects"],
    ["A/B", "", ""],
    ["Projects/A.md", null, null],
  ])("%s onto %s gives %s", (dragged, folder, target) => {
    expect(dropTarget(row(dragged), folder)).toBe(target);
  });

  it("takes a folder row for itself and any other row for its folder", () => {
    expect(rowFolder(row("Projects"))).toBe("Projects");
    expect(rowFolder(row("Projects/A.md"))).toBe("Projects");
    expect(rowFolder(row(`A/${NEW_FOLDER_SEGMENT}`))).toBe("A");
    expect(rowFolder(row("top.md"))).toBe("");
  });
});

describe("helpers", () => {
  it("lists the folders above a path", () => {
    expect(ancestors("A/B/c.md")).toEqual(["A", "A/B"]);
    expect(ancestors("c.md")).toEqual([]);
  });

  it("keys access marks in one form and case", () => {
    const marks = accessMarks([{ folder: "Café/Secret", private: true }, { folder: "Team", private: false }]);
    expect(marks.get(markKey("CAFE\u0301/secret"))).toBe("private");
    expect(marks.get(markKey("team"))).toBe("restricted");
  });
});
