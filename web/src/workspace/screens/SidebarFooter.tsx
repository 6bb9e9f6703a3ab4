// The foot of the vault sidebar: on the desktop the command line tool, then the Tools menu, then New
// note with the daily note and a new canvas beside it.
import { useRef, useState, type KeyboardEvent } from "react";
import { Button, Icon, IconButton, Menu, MenuContent, MenuItem, MenuTrigger } from "@korvel/ui";
import { rowClass } from "../../components/frame";
import { t } from "../../lib/messages";
import { installCli } from "../../lib/installCli";
import { isDesktop } from "../../platform/platform";
import { hasDialog } from "../WorkspaceDialogs";
import { commandById, isAvailable, type Command } from "../commands";
import type { DialogKind } from "../controller";
import { useLayout, useUi, useWorkspace } from "../context";

const TOOLS = ["import", "insert-drive", "insert-template", "new-from-template", "save-as-template", "new-canvas", "graph-view", "mcp"];
// Tools that open a dialog of their own; left out while this build does not have the dialog.
const TOOL_DIALOGS: Record<string, DialogKind> = { import: "import", "insert-drive": "drive", mcp: "mcp" };
export const TOOLS_CLOSE_MS = 200;

function toolCommands(): Command[] {
  return TOOLS.filter((id) => TOOL_DIALOGS[id] === undefined || hasDialog(TOOL_DIALOGS[id])).flatMap((id) => commandById(id) ?? []);
}

/**
 * Opens to the right of its row when the pointer enters it and stays open while the pointer is over
 * the row or the menu, closing a moment after it left both. A click or Enter opens it too, and a
 * menu opened or kept open that way stays until it is dismissed: a pointer that merely passes by
 * (or a row that moves from under it) does not take it away. Focus goes back to the row only when
 * the keyboard opened it.
 */
function ToolsMenu() {
  const c = useWorkspace();
  // Availability follows the active file and the layout.
  useLayout((l) => l);
  useUi((u) => u.dialog);
  const [open, setOpen] = useState(false);
  const byHover = useRef(false);
  const byKeyboard = useRef(false);
  // Opening by hover moves focus into the menu; it goes back to what had it (the note, say).
  const before = useRef<Element | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const enter = () => {
    clearTimeout(timer.current);
    if (!open) {
      byHover.current = true;
      byKeyboard.current = false;
      before.current = document.activeElement;
      setOpen(true);
    }
  };
  const leave = () => {
    clearTimeout(timer.current);
    if (!byHover.current) return;
    timer.current = setTimeout(() => {
      byHover.current = false;
      setOpen(false);
    }, TOOLS_CLOSE_MS);
  };
  // Set by a press on the row itself, so that its toggle can be told from Escape, a click outside
  // or a chosen item, which all close the menu.
  const fromRow = useRef(false);
  const row = useRef<HTMLButtonElement>(null);
  const onOpenChange = (next: boolean) => {
    clearTimeout(timer.current);
    const pressed = fromRow.current;
    fromRow.current = false;
    // A click while it is open by hover keeps it open.
    if (!next && byHover.current && pressed) {
      byHover.current = false;
      return;
    }
    byHover.current = false;
    setOpen(next);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " " || e.key === "ArrowRight" || e.key === "ArrowDown") byKeyboard.current = true;
    // The keys with which the row itself opens or closes its menu.
    if (e.key === "Enter" || e.key === " " || e.key === "ArrowDown") fromRow.current = true;
  };

  return (
    <Menu open={open} onOpenChange={onOpenChange} modal={false}>
      <MenuTrigger asChild>
        <button
          ref={row}
          type="button"
          className={rowClass(open)}
          onPointerEnter={(e) => e.pointerType === "mouse" && enter()}
          onPointerLeave={(e) => e.pointerType === "mouse" && leave()}
          onPointerDown={(e) => {
            if (e.button === 0 && !e.ctrlKey) fromRow.current = true;
          }}
          onKeyDown={onKeyDown}
        >
          <Icon name="tools" />
          <span className="kv-nav-row__label">{t("panels.workspace.tools")}</span>
          <Icon name="chevronRight" size={14} />
        </button>
      </MenuTrigger>
      <MenuContent
        side="right"
        align="end"
        onPointerEnter={enter}
        onPointerLeave={leave}
        // A press on the row (and the focus it takes) is the row's own toggle, not a click outside
        // that dismisses.
        onInteractOutside={(e) => {
          if (e.target instanceof Node && row.current?.contains(e.target)) e.preventDefault();
        }}
        onCloseAutoFocus={(e) => {
          const back = before.current;
          before.current = null;
          if (byKeyboard.current) {
            byKeyboard.current = false;
            return;
          }
          e.preventDefault();
          if (back instanceof HTMLElement && back.isConnected) back.focus({ preventScroll: true });
        }}
      >
        {toolCommands().map((command) => (
          <MenuItem
            key={command.id}
            icon={command.tool && <Icon name={command.tool.icon} />}
            disabled={!isAvailable(command, c)}
            onSelect={() => command.run(c)}
          >
            {command.title}
          </MenuItem>
        ))}
      </MenuContent>
    </Menu>
  );
}

export function SidebarFooter() {
  const c = useWorkspace();
  return (
    <div className="kv-vault-footer">
      {isDesktop && (
        <button type="button" className={rowClass(false)} onClick={() => void installCli()}>
          <Icon name="code" />
          <span className="kv-nav-row__label">{t("panels.workspace.cli")}</span>
        </button>
      )}
      <ToolsMenu />
      <div className="kv-vault-footer__new">
        <Button variant="secondary" size="sm" className="kv-vault-footer__note" onClick={() => void c.newNote()}>
          <Icon name="plus" />
          {t("panels.workspace.newNote")}
        </Button>
        <IconButton size="sm" variant="secondary" icon="calendar" label={t("panels.workspace.dailyNote")} onClick={() => void c.openDaily()} />
        <IconButton size="sm" variant="secondary" icon="canvas" label={t("canvas.new")} onClick={() => void c.newCanvas()} />
      </div>
    </div>
  );
}
