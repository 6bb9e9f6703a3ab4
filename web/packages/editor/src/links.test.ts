import { afterEach, describe, expect, it, vi } from "vitest";
import { CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { bareLinkHref, externalLink, isDriveLink, linkTarget, wikiLinkCompletion } from "./links";
import { editorHost, type LinkCandidate } from "./host";
import { closeEditors, mountEditor } from "./test-support/editor";

afterEach(closeEditors);

describe("link target rule", () => {
  it.each([
    ["https://a.b/c", { kind: "url", target: "https://a.b/c" }],
    ["  HTTP://A.B  ", { kind: "url", target: "HTTP://A.B" }],
    ["<https://a.b>", { kind: "url", target: "https://a.b" }],
    ["mailto:a@b.c", { kind: "url", target: "mailto:a@b.c" }],
    ["./My%20Note.md", { kind: "wikilink", target: "My Note.md" }],
    ["Folder/Note.md#Part", { kind: "wikilink", target: "Folder/Note.md#Part" }],
    ["bad%zzescape.md", { kind: "wikilink", target: "bad%zzescape.md" }],
    ["www.example.com", { kind: "wikilink", target: "www.example.com" }],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["file:///etc/x", null],
    ["vbscript:x", null],
    ["C:\\notes\\x.md", null],
    ["//evil.example/x", null],
    ["", null],
    ["<>", null],
  ])("%j", (href, target) => {
    expect(linkTarget(href)).toEqual(target);
  });

  it.each([
    ["www.example.com", "https://www.example.com"],
    ["a@b.com", "mailto:a@b.com"],
    ["https://x.y", "https://x.y"],
    ["javascript:x", "javascript:x"],
  ])("a bare %j stands for %j", (text, href) => {
    expect(bareLinkHref(text)).toBe(href);
  });

  it.each([
    ["https://docs.google.com/document/d/1", true],
    ["<HTTPS://DRIVE.GOOGLE.COM/file/d/1>", true],
    ["http://docs.google.com/document/d/1", false],
    ["https://docs.google.com.evil.example/", false],
    ["https://drive.google.com", false],
  ])("Google Drive: %j", (href, drive) => {
    expect(isDriveLink(href)).toBe(drive);
  });

  it("opens only web and mail addresses outside", () => {
    expect(["https://x", "mailto:x", "http://x"].every(externalLink)).toBe(true);
    expect(["ftp://x", "javascript:x", "x.md"].some(externalLink)).toBe(false);
  });
});

describe("wiki-link completion", () => {
  const context = (doc: string, candidates?: (q: string) => LinkCandidate[] | Promise<LinkCandidate[]>) => {
    const state = EditorState.create({ doc, extensions: candidates ? editorHost.of({ linkCandidates: candidates }) : [] });
    return new CompletionContext(state, doc.length, false);
  };

  it.each([
    ["text [[pla", "pla", 7],
    ["![[pla", "pla", 3],
    ["[[", "", 2],
    ["[[Folder/No", "Folder/No", 2],
  ])("asks for %j", async (doc, query, from) => {
    const ask = vi.fn(() => [{ target: "Projects/Plan", detail: "Projects" }, { target: "Ideas", label: "Idea list" }]);
    const result = (await wikiLinkCompletion(context(doc, ask))) as CompletionResult;
    expect(ask).toHaveBeenCalledWith(query);
    expect(result.from).toBe(from);
    expect(result.filter).toBe(false);
    expect(result.options.map((o) => [o.label, o.displayLabel, o.detail])).toEqual([
      ["Projects/Plan", undefined, "Projects"],
      ["Ideas", "Idea list", undefined],
    ]);
  });

  it.each(["[[Note#", "[[Note|", "[[a]] b", "plain", "[[a\nb"])("offers nothing after %j", async (doc) => {
    const ask = vi.fn(() => []);
    expect(await wikiLinkCompletion(context(doc, ask))).toBeNull();
    expect(ask).not.toHaveBeenCalled();
  });

  it("offers nothing without a host, or when the answer comes after more typing", async () => {
    expect(await wikiLinkCompletion(context("[[a"))).toBeNull();
    let answer!: (list: LinkCandidate[]) => void;
    const ctx = context("[[a", () => new Promise((ok) => (answer = ok)));
    const pending = wikiLinkCompletion(ctx);
    // What the completion machinery does when the person types on.
    (ctx as unknown as { abortListeners: null }).abortListeners = null;
    answer([{ target: "a" }]);
    expect(await pending).toBeNull();
  });

  it("completes to the target and closes the link once", async () => {
    for (const [doc, cursor, expected] of [
      ["[[pl", 4, "[[Plan]]"],
      ["[[pl]] after", 4, "[[Plan]] after"],
    ] as const) {
      const editor = mountEditor({ doc, linkCandidates: () => [{ target: "Plan" }] });
      editor.view.dispatch({ selection: { anchor: cursor } });
      const result = (await wikiLinkCompletion(new CompletionContext(editor.view.state, cursor, true))) as CompletionResult;
      const option = result.options[0]!;
      (option.apply as (view: typeof editor.view, c: typeof option, from: number, to: number) => void)(editor.view, option, result.from, cursor);
      expect(editor.getDoc()).toBe(expected);
      expect(editor.view.state.selection.main.head).toBe(8);
    }
  });
});

describe("link clicks", () => {
  const press = (element: Element, init: MouseEventInit = {}) =>
    element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, ...init }));

  it("opens rendered links with a plain click and any link with the modifier", () => {
    const openLink = vi.fn();
    const openTag = vi.fn();
    const editor = mountEditor({
      doc: "[[Plan|the plan]] [site](https://a.b) [note](./My%20Note.md) www.example.com a@b.com #Idea",
      openLink,
      openTag,
    });
    const dom = editor.view.contentDOM;
    const bare = dom.querySelectorAll(".cm-kv-bare-link");
    press(dom.querySelector(".cm-kv-wikilink")!);
    press(dom.querySelector(".cm-kv-wikilink")!, { shiftKey: true });
    press(dom.querySelector("[data-href='https://a.b']")!);
    press(dom.querySelector("[data-href='./My%20Note.md']")!, { ctrlKey: true, altKey: true });
    press(bare[0]!);
    press(bare[0]!, { ctrlKey: true });
    press(bare[1]!, { metaKey: true });
    press(dom.querySelector(".cm-kv-wikilink")!, { button: 1 });
    expect(openLink.mock.calls).toEqual([
      ["Plan", "wikilink", false],
      ["Plan", "wikilink", true],
      ["https://a.b", "url", true],
      ["My Note.md", "wikilink", true],
      ["https://www.example.com", "url", true],
      ["mailto:a@b.com", "url", true],
    ]);
    press(dom.querySelector(".cm-kv-tag")!);
    expect(openTag).not.toHaveBeenCalled();
    press(dom.querySelector(".cm-kv-tag")!, { metaKey: true });
    expect(openTag).toHaveBeenCalledWith("Idea");
  });

  it("needs Ctrl or Command while a link shows its source", async () => {
    const openLink = vi.fn();
    const editor = mountEditor({ doc: "see [[Plan]] now", openLink });
    const { setFocused } = await import("./preview/focus");
    editor.view.dispatch({ selection: { anchor: 7 }, effects: setFocused.of(true) });
    const link = () => editor.view.contentDOM.querySelector(".cm-kv-wikilink")!;
    expect(link().getAttribute("data-preview")).toBe("");
    press(link());
    expect(openLink).not.toHaveBeenCalled();
    press(link(), { ctrlKey: true });
    expect(openLink).toHaveBeenCalledWith("Plan", "wikilink", false);
  });

  it("never draws an address of another scheme as a link", () => {
    const editor = mountEditor({
      doc: "[a](javascript:alert(1)) [b](data:text/html,x) [c](file:///etc/x) <javascript:alert(1)> [d](//evil.example)",
      openLink: vi.fn(),
    });
    expect(editor.view.contentDOM.querySelectorAll(".cm-kv-link")).toHaveLength(0);
  });
});
