import { useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Popover } from "radix-ui";
import { Brackets, Link2 } from "lucide-react";
import { Button, IconButton, Tooltip, type IconName } from "@korvel/ui";
import type { EditorView } from "@codemirror/view";
import type { KorvelEditor } from "./editor";
import type { EditorMessageKey, Translate } from "./host";
import { isApple } from "./platform";
import {
  cycleHeading, insertCodeBlock, insertLink, insertRule, insertWikilink, toggleBold, toggleBulletList, toggleCode,
  toggleHighlight, toggleItalic, toggleOrderedList, toggleQuote, toggleStrikethrough, toggleTask,
} from "./format";
import { addColumnRight, addRowBelow, alignColumn, deleteColumn, deleteRow, insertTable } from "./tables";

type ViewCommand = (view: EditorView) => boolean;

interface BarItem {
  label: EditorMessageKey;
  icon: IconName | ReactNode;
  run: ViewCommand;
  key?: string;
}

const glyph = (Glyph: typeof Brackets) => <Glyph size={16} strokeWidth={1.75} aria-hidden="true" focusable="false" />;

const GROUPS: BarItem[][] = [
  [
    { label: "format.bold", icon: "bold", run: toggleBold, key: "B" },
    { label: "format.italic", icon: "italic", run: toggleItalic, key: "I" },
    { label: "format.strike", icon: "strike", run: toggleStrikethrough },
    { label: "format.highlight", icon: "highlight", run: toggleHighlight },
    { label: "format.code", icon: "code", run: toggleCode, key: "E" },
  ],
  [
    { label: "format.heading", icon: "heading", run: cycleHeading },
    { label: "format.bullets", icon: "list", run: toggleBulletList },
    { label: "format.numbers", icon: "listOrdered", run: toggleOrderedList },
    { label: "format.task", icon: "listChecks", run: toggleTask, key: "Enter" },
    { label: "format.quote", icon: "quote", run: toggleQuote },
  ],
  [
    { label: "format.wikilink", icon: glyph(Brackets), run: insertWikilink, key: "K" },
    { label: "format.link", icon: glyph(Link2), run: insertLink },
    { label: "format.codeBlock", icon: "codeBlock", run: insertCodeBlock },
    { label: "format.rule", icon: "rule", run: insertRule },
  ],
];

const TABLE_TOOLS: { label: EditorMessageKey; run: ViewCommand }[] = [
  { label: "format.table.addRow", run: addRowBelow },
  { label: "format.table.addColumn", run: addColumnRight },
  { label: "format.table.deleteRow", run: deleteRow },
  { label: "format.table.deleteColumn", run: deleteColumn },
  { label: "format.table.alignLeft", run: alignColumn("left") },
  { label: "format.table.alignCenter", run: alignColumn("center") },
  { label: "format.table.alignRight", run: alignColumn("right") },
];

const PICKER_SIZE = 8;

export interface FormattingBarProps {
  editor: KorvelEditor | null | undefined;
  inTable: boolean;
  readOnly: boolean;
  t: Translate;
}

/**
 * The toolbar under a Markdown note. Its buttons keep the editor's selection: a press never takes
 * the focus, and each command runs on the editor and hands the focus back.
 */
export function FormattingBar({ editor, inTable, readOnly, t }: FormattingBarProps) {
  const disabled = readOnly || !editor;
  const shortcut = (key: string) => (isApple() ? "⌘" : "Ctrl+") + key;
  const run = (command: ViewCommand) => {
    if (!editor) return;
    command(editor.view);
    editor.focus();
  };

  return (
    <div
      role="toolbar"
      aria-label={t("format.bar")}
      aria-orientation="horizontal"
      className="kv-format-bar"
      onMouseDown={(event) => {
        if (event.target instanceof Element && event.target.closest("button")) event.preventDefault();
      }}
    >
      {GROUPS.map((group, index) => (
        <div key={index} className="kv-format-group">
          {index > 0 && <span role="separator" aria-orientation="vertical" className="kv-format-sep" />}
          {group.map((item) => {
            const label = t(item.label);
            return (
              <Tooltip key={item.label} content={item.key ? `${label} (${shortcut(item.key)})` : label}>
                <IconButton size="sm" label={label} icon={item.icon} disabled={disabled} onClick={() => run(item.run)} />
              </Tooltip>
            );
          })}
        </div>
      ))}
      <span role="separator" aria-orientation="vertical" className="kv-format-sep" />
      <TablePicker disabled={disabled} t={t} onPick={(rows, cols) => run(insertTable(rows, cols))} />
      {inTable && !readOnly && (
        <div role="group" aria-label={t("format.table.tools")} className="kv-format-group kv-format-table">
          {TABLE_TOOLS.map((tool) => (
            <Button key={tool.label} variant="ghost" size="sm" disabled={disabled} onClick={() => run(tool.run)}>
              {t(tool.label)}
            </Button>
          ))}
        </div>
      )}
    </div>
  );
}

interface TablePickerProps {
  disabled: boolean;
  t: Translate;
  onPick: (rows: number, cols: number) => void;
}

/** An 8 by 8 grid for the size of a new table; the size is kept while the bar is shown. */
function TablePicker({ disabled, t, onPick }: TablePickerProps) {
  const [open, setOpen] = useState(false);
  const [size, setSize] = useState({ rows: 2, cols: 3 });
  const grid = useRef<HTMLDivElement>(null);
  const label = t("format.table.size", { rows: size.rows, cols: size.cols });
  const clamp = (n: number) => Math.max(1, Math.min(PICKER_SIZE, n));
  const pick = (rows: number, cols: number) => {
    setOpen(false);
    onPick(rows, cols);
  };
  const onKey = (event: KeyboardEvent) => {
    const moves: Record<string, [number, number]> = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
    const move = moves[event.key];
    if (move) {
      event.preventDefault();
      setSize({ rows: clamp(size.rows + move[0]), cols: clamp(size.cols + move[1]) });
    } else if (event.key === "Enter") {
      event.preventDefault();
      pick(size.rows, size.cols);
    }
  };
  const insertLabel = t("format.table.insert");

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Tooltip content={insertLabel}>
        <Popover.Trigger asChild>
          <IconButton size="sm" label={insertLabel} icon="table" disabled={disabled} />
        </Popover.Trigger>
      </Tooltip>
      <Popover.Portal>
        <Popover.Content
          side="top"
          sideOffset={6}
          className="kv-table-picker"
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            grid.current?.focus();
          }}
          onCloseAutoFocus={(event) => event.preventDefault()}
        >
          <div ref={grid} role="grid" aria-label={label} tabIndex={0} className="kv-table-picker-grid" onKeyDown={onKey}>
            {Array.from({ length: PICKER_SIZE }, (_, r) => (
              <div key={r} role="row" className="kv-table-picker-row">
                {Array.from({ length: PICKER_SIZE }, (_, c) => (
                  <div
                    key={c}
                    role="gridcell"
                    aria-selected={r < size.rows && c < size.cols}
                    className="kv-table-picker-cell"
                    data-on={r < size.rows && c < size.cols ? "" : undefined}
                    onMouseEnter={() => setSize({ rows: r + 1, cols: c + 1 })}
                    onClick={() => pick(r + 1, c + 1)}
                  />
                ))}
              </div>
            ))}
          </div>
          <div className="kv-table-picker-caption" aria-hidden="true">
            {label}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
