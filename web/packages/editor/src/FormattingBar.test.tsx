import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { TooltipProvider } from "@korvel/ui";
import { FormattingBar } from "./FormattingBar";
import { closeEditors, mountEditor, t } from "./test-support/editor";
import type { KorvelEditor } from "./editor";

afterEach(closeEditors);

function renderBar(editor: KorvelEditor | null, inTable = false, readOnly = false) {
  return render(
    <TooltipProvider>
      <FormattingBar editor={editor} inTable={inTable} readOnly={readOnly} t={t} />
    </TooltipProvider>,
  );
}

const LABELS = [
  "format.bold", "format.italic", "format.strike", "format.highlight", "format.code", "format.heading", "format.bullets",
  "format.numbers", "format.task", "format.quote", "format.wikilink", "format.link", "format.codeBlock", "format.rule",
  "format.table.insert",
];

describe("FormattingBar", () => {
  it("lists its buttons in order and runs each on the editor without losing the selection", () => {
    const editor = mountEditor({ doc: "word", livePreview: false });
    editor.view.dispatch({ selection: { anchor: 0, head: 4 } });
    renderBar(editor);
    const bar = screen.getByRole("toolbar", { name: "format.bar" });
    expect(within(bar).getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual(LABELS);
    const bold = screen.getByRole("button", { name: "format.bold" });
    expect(fireEvent.mouseDown(bold)).toBe(false);
    fireEvent.click(bold);
    expect(editor.getDoc()).toBe("**word**");
    fireEvent.click(screen.getByRole("button", { name: "format.heading" }));
    expect(editor.getDoc()).toBe("# **word**");
  });

  it("is disabled in a read-only note and before there is an editor", () => {
    const editor = mountEditor({ doc: "word", readOnly: true });
    const { unmount } = renderBar(editor, true, true);
    expect(screen.getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(screen.queryByRole("group", { name: "format.table.tools" })).toBeNull();
    unmount();
    renderBar(null);
    expect(screen.getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });

  it("shows the table tools while the cursor is in a table", () => {
    const editor = mountEditor({ doc: "| a |\n|---|", livePreview: false });
    editor.view.dispatch({ selection: { anchor: 2 } });
    renderBar(editor, true);
    const tools = screen.getByRole("group", { name: "format.table.tools" });
    fireEvent.click(within(tools).getByRole("button", { name: "format.table.addColumn" }));
    expect(editor.getDoc()).toBe("| a   |     |\n| --- | --- |");
  });

  it("picks a table size with the keyboard", async () => {
    const editor = mountEditor({ doc: "", livePreview: false });
    renderBar(editor);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "format.table.insert" })));
    const grid = screen.getByRole("grid", { name: 'format.table.size {"rows":2,"cols":3}' });
    expect(document.activeElement).toBe(grid);
    fireEvent.keyDown(grid, { key: "ArrowDown" });
    fireEvent.keyDown(grid, { key: "ArrowLeft" });
    fireEvent.keyDown(grid, { key: "ArrowLeft" });
    fireEvent.keyDown(grid, { key: "ArrowLeft" });
    expect(grid.getAttribute("aria-label")).toBe('format.table.size {"rows":3,"cols":1}');
    fireEvent.keyDown(grid, { key: "Enter" });
    expect(editor.getDoc().split("\n")).toHaveLength(5);
    expect(screen.queryByRole("grid")).toBeNull();
  });
});
