// @vitest-environment node
import { describe, expect, it } from "vitest";
import { vault } from "../../../../bench/web-core/fixtures.mjs";
import { LinkResolver, buildLinkGraph } from "./links";
import { parseNote, type NoteLink } from "./note";
import { fileKind, pathKey } from "./paths";
import { random, randomNote } from "./test-support/markdownCorpus";

describe("LinkResolver", () => {
  const vault = [
    "Notes/Plan.md",
    "Archive/2024/Plan.md",
    "Folder/a.md",
    "Folder/Sub/Note.md",
    "Other/Sub/Note.md",
    "attachments/image.png",
    "Root.md",
    "Deep/er/Same.md",
    "Flat/Same.md",
    "B/Twin.md",
    "A/Twin.md",
    "Data.md.md",
    "Café.md",
  ];
  const r = new LinkResolver(vault);

  it.each([
    // target, from, expected
    ["Plan", "Notes/x.md", "Notes/Plan.md"],
    ["Plan", "Archive/2024/x.md", "Archive/2024/Plan.md"],
    ["plan.md", "Root.md", "Notes/Plan.md"],
    ["Plan", "Root.md", "Notes/Plan.md"],
    ["root", "Notes/x.md", "Root.md"],
    ["ROOT.MD", "Notes/x.md", "Root.md"],
    ["./Root", "Notes/x.md", "Root.md"],
    ["//Notes/Plan", "Root.md", "Notes/Plan.md"],
    ["Sub/Note", "Folder/a.md", "Folder/Sub/Note.md"],
    ["Sub/Note", "Root.md", null],
    ["../Note", "Folder/Sub/x.md", null],
    ["../Root.md", "Folder/a.md", null],
    ["image.png", "Notes/x.md", "attachments/image.png"],
    ["IMAGE.PNG", "Notes/x.md", "attachments/image.png"],
    ["image", "Notes/x.md", null],
    ["Same", "Root.md", "Flat/Same.md"],
    ["Twin", "Root.md", "A/Twin.md"],
    ["Data.md", "Root.md", "Data.md.md"],
    ["cafe\u0301", "Root.md", null],
    ["café", "Root.md", "Café.md"],
    ["Missing", "Root.md", null],
    ["", "Notes/x.md", "Notes/x.md"],
    ["/", "Root.md", null],
  ])("resolve(%j, %j) is %j", (target, from, want) => expect(r.resolve(target, from)).toBe(want));

  it("prefers a file's own path over a note reached by dropping .md, and the first note among equals", () => {
    expect(new LinkResolver(["Plan.md", "Plan"]).resolve("Plan", "x.md")).toBe("Plan");
    expect(new LinkResolver(["a/N.md", "a/N.markdown"]).resolve("a/N", "x.md")).toBe("a/N.md");
    expect(new LinkResolver(["a/N.markdown", "a/N.md"]).resolve("a/N", "x.md")).toBe("a/N.markdown");
  });
});

describe("buildLinkGraph", () => {
  const graph = buildLinkGraph([
    { path: "Notes/Plan.md", content: "# Plan\n[[#Intro]] [[Ideas]] #Idea #idea #Other\n[[Nowhere]]" },
    { path: "Ideas.md", content: "Back to [[Plan]] and [the plan](Notes/Plan.md) ![[pic.png]] #idea" },
    { path: "pic.png", content: "[[Plan]] binary never parsed" },
    { path: "Empty.md" },
    { path: "Notes/data.txt", content: "#nottag [[Plan]]" },
  ]);

  it("parses Markdown files with text only", () => {
    expect([...graph.notes.keys()]).toEqual(["Notes/Plan.md", "Ideas.md"]);
    expect(graph.outgoing.has("pic.png")).toBe(false);
  });

  it("records every link with its target", () => {
    expect(graph.outgoing.get("Notes/Plan.md")!.map((o) => [o.link.target, o.to])).toEqual([
      ["", "Notes/Plan.md"],
      ["Ideas", "Ideas.md"],
      ["Nowhere", null],
    ]);
    expect(graph.outgoing.get("Ideas.md")!.map((o) => o.to)).toEqual(["Notes/Plan.md", "Notes/Plan.md", "pic.png"]);
  });

  it("gives backlinks from other notes only, and unresolved links per note", () => {
    expect(graph.backlinks.get("Notes/Plan.md")!.map((b) => [b.from, b.link.kind])).toEqual([
      ["Ideas.md", "wikilink"],
      ["Ideas.md", "markdown"],
    ]);
    expect(graph.backlinks.get("pic.png")!.map((b) => b.from)).toEqual(["Ideas.md"]);
    expect(graph.unresolved.get("Notes/Plan.md")!.map((l) => l.target)).toEqual(["Nowhere"]);
    expect(graph.unresolved.has("Ideas.md")).toBe(false);
  });

  it("lists each note once per lower-cased tag", () => {
    expect(Object.fromEntries(graph.tags)).toEqual({
      idea: ["Notes/Plan.md", "Ideas.md"],
      other: ["Notes/Plan.md"],
    });
  });

  it("reads notes through the parser it is given, once per note with text", () => {
    const seen: string[] = [];
    const again = buildLinkGraph(
      [{ path: "a.md", content: "[[b]]" }, { path: "b.md", content: "" }, { path: "c.md" }],
      (content, path) => {
        seen.push(path);
        return parseNote(content);
      },
    );
    expect(seen).toEqual(["a.md", "b.md"]);
    expect(again.backlinks.get("b.md")!.map((b) => b.from)).toEqual(["a.md"]);
  });

  it("holds each note as read in full, its headings included, though it reads only links and tags itself", () => {
    const text = "# Plan\n[[#Intro]] [[Ideas]] #Idea #idea #Other\n[[Nowhere]]";
    expect(graph.notes.get("Notes/Plan.md")).toStrictEqual(parseNote(text));
    expect(graph.notes.get("Notes/Plan.md")!.headings.map((h) => h.text)).toEqual(["Plan"]);
  });

  it("comes out the same as when every note is read in full", () => {
    const files = [
      ...vault({ notes: 400, bigNotes: 0, attachments: 20 }),
      ...Array.from({ length: 200 }, (_, i) => ({ path: `random/${i % 7}/Note ${i}.md`, content: randomNote(i + 1) })),
    ];
    const quick = buildLinkGraph(files);
    const full = buildLinkGraph(files, (content) => parseNote(content));
    for (const key of ["outgoing", "backlinks", "unresolved", "tags", "notes"] as const) {
      expect(quick[key], key).toStrictEqual(full[key]);
    }
  });

  it("files every link as resolving it on its own would, in a first build and in one over that graph", () => {
    // Every link resolved one by one and filed in plain lists, in the order of the notes.
    const plainly = (files: { path: string }[], graph: ReturnType<typeof buildLinkGraph>) => {
      const resolver = new LinkResolver(files.map((f) => f.path));
      const outgoing: [string, { link: NoteLink; to: string | null }[]][] = [];
      const backlinks = new Map<string, { from: string; link: NoteLink }[]>();
      const unresolved = new Map<string, NoteLink[]>();
      for (const [path, note] of graph.notes) {
        const out = note.links.map((link) => ({ link, to: resolver.resolve(link.target, path) }));
        outgoing.push([path, out]);
        for (const { link, to } of out) {
          if (to === null) unresolved.set(path, [...(unresolved.get(path) ?? []), link]);
          else if (to !== path) backlinks.set(to, [...(backlinks.get(to) ?? []), { from: path, link }]);
        }
      }
      return { outgoing, backlinks: [...backlinks], unresolved: [...unresolved] };
    };
    const expectFiledPlainly = (files: { path: string }[], graph: ReturnType<typeof buildLinkGraph>) => {
      const want = plainly(files, graph);
      expect([...graph.outgoing]).toStrictEqual(want.outgoing);
      expect([...graph.backlinks]).toStrictEqual(want.backlinks);
      expect([...graph.unresolved]).toStrictEqual(want.unresolved);
    };
    const files = [
      ...vault({ notes: 300, bigNotes: 0, attachments: 20 }),
      ...Array.from({ length: 100 }, (_, i) => ({ path: `random/${i % 5}/Note ${i}.md`, content: randomNote(i + 7) })),
    ];
    const parsed = new Map<string, ReturnType<typeof parseNote>>();
    const cached = (content: string, path: string) => {
      if (!parsed.has(path)) parsed.set(path, parseNote(content));
      return parsed.get(path)!;
    };
    const first = buildLinkGraph(files, cached);
    expectFiledPlainly(files, first);
    // Every fifth note changes: those are resolved again, the others' resolved links are kept.
    const changed = files.map((f, i) => (i % 5 === 0 && f.content !== undefined ? { ...f, content: f.content + "\n[[Nowhere]] [[#Here]]" } : f));
    for (const [i, f] of changed.entries()) if (i % 5 === 0) parsed.delete(f.path);
    const second = buildLinkGraph(changed, cached, first);
    expect(second.resolver).toBe(first.resolver);
    expectFiledPlainly(changed, second);
  });

  it("resolves again only what changed since the graph it is given", () => {
    const texts: Record<string, string> = { "a.md": "[[b]] [[c]]", "b.md": "[[a]]" };
    const parsed = new Map<string, ReturnType<typeof parseNote>>();
    const cached = (content: string, path: string) => {
      if (texts[path] !== content || !parsed.has(path)) parsed.set(path, parseNote(content));
      return parsed.get(path)!;
    };
    const files = () => Object.entries(texts).map(([path, content]) => ({ path, content }));
    const first = buildLinkGraph(files(), cached);

    texts["b.md"] = "[[a]] [[c]]";
    parsed.delete("b.md");
    const second = buildLinkGraph(files(), cached, first);
    expect(second.resolver).toBe(first.resolver);
    expect(second.outgoing.get("a.md")).toBe(first.outgoing.get("a.md"));
    expect(second.unresolved.get("b.md")!.map((l) => l.target)).toEqual(["c"]);

    // A new file changes what links resolve to: every note is resolved again.
    texts["c.md"] = "";
    const third = buildLinkGraph(files(), cached, second);
    expect(third.resolver).not.toBe(second.resolver);
    expect(third.backlinks.get("c.md")!.map((b) => b.from)).toEqual(["a.md", "b.md"]);
    expect(third.unresolved.size).toBe(0);
  });
});

/** Runs a generator to its end: its result, and how often it paused. */
function drain<T>(steps: Generator<void, T>): { value: T; pauses: number } {
  let pauses = 0;
  for (let step = steps.next(); ; step = steps.next(), pauses++) if (step.done) return { value: step.value, pauses };
}

describe("LinkResolver made in steps", () => {
  it("pauses every few hundred paths of a large vault and answers as one made at once", () => {
    const paths = Array.from({ length: 3000 }, (_, i) => `${["a", "b", "a/c"][i % 3]}/Note ${i % 1000}${i % 7 === 0 ? ".png" : ".md"}`);
    const { value: stepped, pauses } = drain(LinkResolver.inSteps(paths));
    expect(pauses).toBeGreaterThan(10);
    expect(stepped.paths).toEqual(paths);
    const whole = new LinkResolver(paths);
    for (const from of ["a/x.md", "a/c/x.md", "x.md"]) {
      for (let i = 0; i < 1000; i += 37) {
        for (const target of [`Note ${i}`, `note ${i}.png`, `c/Note ${i}`, `a/c/Note ${i}.md`]) {
          expect(stepped.resolve(target, from), `${target} from ${from}`).toBe(whole.resolve(target, from));
        }
      }
    }
  });
});

describe("LinkResolver against its rules applied one by one", () => {
  // The rules written out plainly, scanning every path for every link: the resolver's indexes must
  // give the same answers.
  const MARKDOWN = /\.(?:md|markdown)$/i;
  const strip = (p: string) => p.replace(MARKDOWN, "");
  const components = (p: string) => p.split("/").length;
  const folderOf = (p: string) => (p.includes("/") ? p.slice(0, p.lastIndexOf("/")) : "");
  const rulesFor = (paths: string[]) => {
    const keys = paths.map(pathKey);
    const strippedKeys = paths.map((p) => (fileKind(p) === "markdown" ? pathKey(strip(p)) : null));
    const nameKeys = paths.map((p) => {
      const base = p.slice(p.lastIndexOf("/") + 1);
      return pathKey(fileKind(p) === "markdown" ? strip(base) : base);
    });
    return (target: string, from: string) => byRules(paths, keys, strippedKeys, nameKeys, target, from);
  };
  function byRules(
    paths: string[],
    keys: string[],
    strippedKeys: (string | null)[],
    nameKeys: string[],
    target: string,
    from: string,
  ): string | null {
    if (target === "") return from;
    const t = (target.startsWith("./") ? target.slice(2) : target).replace(/^\/+/, "");
    if (t === "") return null;
    // Two spellings of one path are one file in a vault; of such twins in a list, the last counts.
    const byKey = (key: string) => {
      const full = keys.lastIndexOf(key);
      if (full >= 0) return paths[full]!;
      const stripped = strippedKeys.indexOf(key);
      return stripped >= 0 ? paths[stripped]! : null;
    };
    const exact = byKey(pathKey(t));
    if (exact !== null) return exact;
    const folder = folderOf(from);
    if (folder !== "") {
      const relative = byKey(pathKey(folder + "/" + t));
      if (relative !== null) return relative;
    }
    if (t.includes("/")) return null;
    const name = pathKey(MARKDOWN.test(t) ? strip(t) : t);
    const named = paths.filter((_, i) => nameKeys[i] === name);
    if (named.length === 0) return null;
    const here = named.find((p) => folderOf(p) === folder);
    if (here !== undefined) return here;
    return named.reduce((best, p) => {
      const dc = components(p) - components(best);
      return dc < 0 || (dc === 0 && (p.length < best.length || (p.length === best.length && p < best))) ? p : best;
    });
  }

  it("on seeded vaults where names, folders, cases and extensions collide", () => {
    const r = random(99);
    const FOLDERS = ["", "a", "A", "a/b", "b", "Notes", "notes/2024", "Ärger", "a/b/c"];
    const NAMES = ["Plan", "plan", "PLAN", "Idea", "Café", "cafe\u0301", "index", "x.y", "Plan.md", "img", "ſtar", "Kelvin"];
    const EXTS = [".md", ".MD", ".markdown", "", ".png", ".txt", ".md.md"];
    for (let vault = 0; vault < 40; vault++) {
      const paths: string[] = [];
      for (let n = 5 + r.below(60); n > 0; n--) {
        const folder = r.pick(FOLDERS);
        paths.push((folder ? folder + "/" : "") + r.pick(NAMES) + r.pick(EXTS));
      }
      // Every other vault's resolver is made in steps, as a vault's opening makes it.
      const resolver = vault % 2 === 0 ? new LinkResolver(paths) : drain(LinkResolver.inSteps(paths)).value;
      const expected = rulesFor(paths);
      const froms = [...paths.filter((p) => fileKind(p) === "markdown").slice(0, 8), "Elsewhere/x.md", "x.md"];
      const targets = [
        ...NAMES,
        ...paths,
        ...paths.map((p) => p.toUpperCase()),
        "./Plan",
        "//Plan.md",
        "./",
        "/",
        "b/Plan",
        "../Plan",
        "Plan.MARKDOWN",
        "\u212Aelvin",
        "ſtar.md",
        "img.png",
        "",
      ];
      for (const from of froms) {
        for (const target of targets) {
          const got = resolver.resolve(target, from);
          if (got !== expected(target, from)) expect(got, `${target} from ${from} in ${paths}`).toBe(expected(target, from));
        }
      }
    }
  });
});
