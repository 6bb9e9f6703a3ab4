// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  IMPORT_RULES,
  detectSource,
  importSourcePath,
  isImportWorthReading,
  isImportablePath,
  isSkippedImportPath,
  planImport,
  summarizeImport,
  type ImportEntry,
} from "./importPlan";

const utf8 = (text: string) => new TextEncoder().encode(text);
const text = (data: Uint8Array) => new TextDecoder().decode(data);
const entries = (...items: (string | [string, string | Uint8Array])[]): ImportEntry[] =>
  items.map((item) => {
    const [path, content] = typeof item === "string" ? [item, "x"] : item;
    return { path, data: typeof content === "string" ? utf8(content) : content };
  });
const paths = (plan: ReturnType<typeof planImport>) => plan.files.map((f) => f.path);

const ID1 = "0123456789abcdef0123456789abcdef";
const ID2 = "89abcdef0123456789abcdef01234567";

describe("path tests", () => {
  it.each([
    ["__MACOSX/a.md", true],
    ["x\\.git\\config", true],
    ["a/.Trash/b.md", true],
    ["a/.DS_Store", true],
    ["THUMBS.DB", true],
    ["a/~$lock.md", true],
    ["~$x/y.md", true],
    [".DS_Store/x.md", false],
    ["notes/a.md", false],
    ["a~$b.md", false],
  ])("isSkippedImportPath(%j) is %s", (p, want) => expect(isSkippedImportPath(p)).toBe(want));

  it.each([
    ["a.md", true],
    ["B.MD", true],
    ["c.Canvas", true],
    ["d.markdown", false],
    ["e.md.png", false],
  ])("isImportablePath(%j) is %s", (p, want) => expect(isImportablePath(p)).toBe(want));

  // What is not read must never be planned: a planned file would carry the empty bytes of a file
  // that was listed but not read.
  it.each([
    ["./a.md", true],
    ["././b/c.md", true],
    ["/x/d.md", true],
    ["a/./b.md", false],
    ["../a.md", false],
    ["..\\a.md", false],
    ["x/../a.md", false],
    ["pic.png", false],
    ["./.DS_Store", false],
  ])("isImportWorthReading(%j) is %s, and the plan agrees", (p, want) => {
    expect(isImportWorthReading(p)).toBe(want);
    expect(planImport([{ path: p, data: utf8("x") }, { path: "other/z.md", data: utf8("z") }]).files).toHaveLength(want ? 2 : 1);
  });

  it("reads a leading ./ or / as the archive's top", () => {
    expect(["./a/b.md", "/./a.md", ".\\a.md", "a/./b.md"].map(importSourcePath)).toEqual(["a/b.md", "a.md", "a.md", "a/./b.md"]);
  });

  it.each([
    [[".obsidian", "a.md"], "obsidian"],
    [["vault/.obsidian/app.json", "a.md"], "obsidian"],
    [[`Page ${ID1}.md`, "b.md"], "notion"],
    [[`Page ${ID1}.md`, "b.md", "c.md"], "markdown"],
    [[`Folder ${ID1}/x.png`], "notion"],
    [[`Page ${ID1.toUpperCase()}.md`], "markdown"],
    [["a.md", "b.md"], "markdown"],
    [[], "markdown"],
  ])("detectSource(%j) is %s", (list, want) => expect(detectSource(list)).toBe(want));
});

describe("planImport", () => {
  it("unwraps one folder around everything, never the settings folder", () => {
    expect(paths(planImport(entries("Export/a.md", "Export/sub/b.md")))).toEqual(["a.md", "sub/b.md"]);
    const obsidian = planImport(entries(".obsidian/app.json", ".obsidian/x.md"));
    expect(obsidian.source).toBe("obsidian");
    expect(paths(obsidian)).toEqual([".obsidian/x.md"]);
    expect(paths(planImport(entries("A/a.md", "B/b.md")))).toEqual(["A/a.md", "B/b.md"]);
  });

  it("removes Notion ids and rewrites links to the new relative paths", () => {
    const plan = planImport(
      entries(
        [`Projects ${ID1}/Plan ${ID2}.md`, "# Plan"],
        [
          `Home ${ID2}.md`,
          `See [plan](Projects%20${ID1}/Plan%20${ID2}.md#Goals "The plan") and [web](https://x.y/a%20b.md) ` +
            `and [other](Missing%20${ID1}.md) and [bad](%E0%A4%A.md) and [top](#top)`,
        ],
        [`Projects ${ID1}/Sub ${ID1}/Deep ${ID2}.md`, `[up](../Plan%20${ID2}.md) [home](../../Home%20${ID2}.md)`],
        [`Projects ${ID1}/${ID2}.md`, ""],
      ),
    );
    expect(plan.source).toBe("notion");
    expect(paths(plan)).toEqual(["Home.md", "Projects/Plan.md", "Projects/Sub/Deep.md", "Projects/Untitled.md"]);
    const byPath = new Map(plan.files.map((f) => [f.path, text(f.data)]));
    expect(byPath.get("Home.md")).toBe(
      'See [plan](Projects/Plan.md#Goals "The plan") and [web](https://x.y/a%20b.md) ' +
        `and [other](Missing%20${ID1}.md) and [bad](%E0%A4%A.md) and [top](#top)`,
    );
    expect(byPath.get("Projects/Sub/Deep.md")).toBe("[up](../Plan.md) [home](../../Home.md)");
  });

  it("encodes spaces and parentheses of rewritten names", () => {
    const plan = planImport(
      entries(
        [`My Page (v2) ${ID1}.md`, "x"],
        [`Index ${ID2}.md`, `[p](My%20Page%20%28v2%29%20${ID1}.md) [kept](My%20Page%20(v2)%20${ID1}.md)`],
      ),
    );
    const index = plan.files.find((f) => f.path === "Index.md")!;
    // A destination holding ")" is not taken for one: such a link stays as written.
    expect(text(index.data)).toBe(`[p](My%20Page%20%28v2%29.md) [kept](My%20Page%20(v2)%20${ID1}.md)`);
  });

  it("numbers names that clash within the import and with the vault, by key", () => {
    const plan = planImport(entries("a/Note.md", "a/note.md", "a/NOTE.md", "b.md", "x/a:b.md", "x/a-b.md"), {
      exists: (p) => p === "b.md",
    });
    // Locale-aware order puts "note 2" before "Note.".
    expect(paths(plan)).toEqual(["a/note 2.md", "a/NOTE 3.md", "a/Note.md", "b 2.md", "x/a-b 2.md", "x/a-b.md"]);
  });

  it("numbers thousands of one name without trying each taken number again", () => {
    let asked = 0;
    const exists = (p: string) => (asked++, p === "Note.md" || p === "Note 3.md");
    const count = 2000;
    const plan = planImport(Array.from({ length: count }, () => ({ path: "Note.md", data: utf8("x") })), { exists });
    // Each name needs a try or two, not a walk past every number taken before it.
    expect(asked).toBeLessThan(3 * count);
    const planned = new Set(paths(plan));
    expect(planned.size).toBe(count);
    expect([planned.has("Note 2.md"), planned.has("Note 3.md"), planned.has("Note 4.md"), planned.has(`Note ${count + 1}.md`)]).toEqual([true, false, true, true]);
  });

  it("cleans names to the vault's rules", () => {
    const plan = planImport(entries("a:b.md", "notes./x.md", "dir /y .md", "q?<>|*\".md", "tab\there.md", "//lead.md", "a//b.md"));
    expect(paths(plan).sort()).toEqual(["a-b.md", "a/b.md", "dir/y .md", "lead.md", "notes/x.md", "q------.md", "tab-here.md"].sort());
  });

  it("puts files into a target folder, cleaned", () => {
    expect(paths(planImport(entries("a.md"), { folder: "Imports/ Old:" }))).toEqual(["Imports/Old-/a.md"]);
  });

  it("skips what it cannot import, each with its reason", () => {
    const plan = planImport(
      entries(
        "pic.png",
        "doc.pdf",
        "data.csv",
        ".DS_Store",
        "__MACOSX/._a.md",
        "con.md",
        "sub/aux/x.md",
        ["latin1.md", new Uint8Array([0x63, 0x61, 0x66, 0xe9])],
        ["board.canvas", new Uint8Array([0xff, 0xfe])],
        "../../escape.md",
        "a/./b.md",
        "ok.md",
        "folder/",
        "",
      ),
    );
    expect(paths(plan)).toEqual(["board.canvas", "ok.md"]);
    expect(plan.skipped).toEqual([
      { path: ".DS_Store", reason: IMPORT_RULES.system },
      { path: "__MACOSX/._a.md", reason: IMPORT_RULES.system },
      { path: "pic.png", reason: IMPORT_RULES.type },
      { path: "doc.pdf", reason: IMPORT_RULES.type },
      { path: "data.csv", reason: IMPORT_RULES.type },
      { path: "con.md", reason: IMPORT_RULES.name },
      { path: "sub/aux/x.md", reason: IMPORT_RULES.name },
      { path: "../../escape.md", reason: IMPORT_RULES.name },
      { path: "a/./b.md", reason: IMPORT_RULES.name },
      { path: "latin1.md", reason: IMPORT_RULES.encoding },
    ]);
    expect(summarizeImport(plan)).toEqual({ notes: 1, canvases: 1 });
  });

  it("takes absolute paths and backslashes as relative paths", () => {
    expect(paths(planImport(entries("/abs/a.md", "C:\\notes\\b.md", "\\\\server\\c.md")))).toEqual([
      "abs/a.md",
      "C-/notes/b.md",
      "server/c.md",
    ]);
  });

  it("keeps decomposed and composed spellings of one name apart by number", () => {
    expect(paths(planImport(entries("Cafe\u0301.md", "Caf\u00e9.md")))).toEqual(["Caf\u00e9 2.md", "Caf\u00e9.md"]);
  });

  it("passes the bytes of notes that need no rewriting through unchanged", () => {
    const data = utf8("\ufeffwith BOM [x](y.md)");
    const plan = planImport([{ path: "n.md", data }]);
    expect(plan.files[0]!.data).toBe(data);
  });
});
