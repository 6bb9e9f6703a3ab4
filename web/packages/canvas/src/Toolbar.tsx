// The floating toolbar at the foot of a board, with its note, web-page and colour pickers.
import { memo, useMemo, useState, type FormEvent, type ReactNode } from "react";
import { Popover } from "radix-ui";
import { Button, IconButton, Tooltip, type IconName } from "@korvel/ui";
import { dirname, noteTitle } from "@korvel/core";
import { presetColors } from "./document";
import type { BoardController } from "./board";
import type { CanvasHost, CanvasTranslate } from "./host";

const NOTE_CHOICES = 12;
const HIDDEN_FOLDER = ".korvel/";
const WEB_ADDRESS = /^https?:\/\/\S+\.\S+$/;

interface ToolbarProps {
  controller: BoardController;
  host: CanvasHost;
  t: CanvasTranslate;
  hasSelection: boolean;
  onEditAsText?: () => void;
}

function Tool({ icon, label, onClick, disabled }: { icon: IconName; label: string; onClick?: () => void; disabled?: boolean }) {
  return (
    <Tooltip content={label}>
      <IconButton size="sm" icon={icon} label={label} onClick={onClick} disabled={disabled} />
    </Tooltip>
  );
}

const Separator = () => <span role="separator" aria-orientation="vertical" className="kv-canvas-sep" />;

export const Toolbar = memo(function Toolbar({ controller, host, t, hasSelection, onEditAsText }: ToolbarProps) {
  return (
    <div role="toolbar" aria-label={t("canvas.toolbar")} aria-orientation="horizontal" className="kv-canvas-toolbar">
      <Tool icon="plus" label={t("canvas.addCard")} onClick={() => controller.addTextCard()} />
      <NotePicker controller={controller} host={host} t={t} />
      <LinkPicker controller={controller} t={t} />
      <Tool icon="canvas" label={t("canvas.addGroup")} onClick={() => controller.addGroup(t("canvas.newGroup"))} />
      <Separator />
      <ColorPicker controller={controller} t={t} disabled={!hasSelection} />
      <Tool icon="trash" label={t("canvas.delete")} onClick={controller.deleteSelection} disabled={!hasSelection} />
      <Separator />
      {controller.touch ? (
        <>
          <Tool icon="undo" label={t("canvas.undo")} onClick={controller.undo} />
          <Tool icon="redo" label={t("canvas.redo")} onClick={controller.redo} />
        </>
      ) : (
        <>
          <Tool icon="zoomOut" label={t("canvas.zoomOut")} onClick={controller.zoomOut} />
          <Tool icon="zoomIn" label={t("canvas.zoomIn")} onClick={controller.zoomIn} />
        </>
      )}
      <Tool icon="fit" label={t("canvas.fit")} onClick={() => controller.fit()} />
      {onEditAsText && <Tool icon="code" label={t("canvas.editAsText")} onClick={onEditAsText} />}
    </div>
  );
});

interface PickerProps {
  icon: IconName;
  label: string;
  disabled?: boolean;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  children: ReactNode;
}

/** A toolbar button that opens a pop-over above it. */
function Picker({ icon, label, disabled, open, onOpenChange, children }: PickerProps) {
  return (
    <Popover.Root open={open} onOpenChange={onOpenChange}>
      <Tooltip content={label}>
        <Popover.Trigger asChild>
          <IconButton size="sm" icon={icon} label={label} disabled={disabled} />
        </Popover.Trigger>
      </Tooltip>
      <Popover.Portal>
        <Popover.Content side="top" sideOffset={8} className="kv-canvas-popover" aria-label={label}>
          {children}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function NotePicker({ controller, host, t }: { controller: BoardController; host: CanvasHost; t: CanvasTranslate }) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const paths = host.usePaths();
  const candidates = useMemo(() => paths.filter((p) => !p.startsWith(HIDDEN_FOLDER)), [paths]);
  const matches = open ? host.filterPaths(candidates, query, NOTE_CHOICES) : [];
  const toggle = (next: boolean) => {
    setOpen(next);
    setQuery("");
  };
  const pick = (path: string | undefined) => {
    if (path === undefined) return;
    toggle(false);
    controller.addFileCard(path);
  };
  const filter = t("canvas.filter");
  return (
    <Picker icon="file" label={t("canvas.addNote")} open={open} onOpenChange={toggle}>
      <input
        className="kv-input"
        type="search"
        aria-label={filter}
        placeholder={filter}
        value={query}
        autoFocus
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter") return;
          event.preventDefault();
          pick(matches[0]);
        }}
      />
      {matches.length > 0 ? (
        <ul className="kv-canvas-choices" aria-label={t("canvas.pickNote")}>
          {matches.map((path) => (
            <li key={path}>
              <button type="button" className="kv-canvas-choice" onClick={() => pick(path)}>
                <span className="kv-canvas-choice-title">{noteTitle(path)}</span>
                <span className="kv-canvas-choice-folder">{dirname(path)}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <p className="kv-canvas-none">{t("canvas.noNotes")}</p>
      )}
    </Picker>
  );
}

function LinkPicker({ controller, t }: { controller: BoardController; t: CanvasTranslate }) {
  const [open, setOpen] = useState(false);
  const [url, setUrl] = useState("https://");
  const toggle = (next: boolean) => {
    setOpen(next);
    setUrl("https://");
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const address = url.trim();
    if (!WEB_ADDRESS.test(address)) return;
    toggle(false);
    controller.addLinkCard(address);
  };
  const label = t("canvas.addLink");
  return (
    <Picker icon="backlinks" label={label} open={open} onOpenChange={toggle}>
      <form className="kv-canvas-link-form" noValidate onSubmit={submit}>
        <input
          className="kv-input"
          type="url"
          aria-label={t("canvas.linkPrompt")}
          value={url}
          autoFocus
          onChange={(event) => setUrl(event.target.value)}
        />
        <Button type="submit" size="sm">
          {label}
        </Button>
      </form>
    </Picker>
  );
}

function ColorPicker({ controller, t, disabled }: { controller: BoardController; t: CanvasTranslate; disabled: boolean }) {
  const [open, setOpen] = useState(false);
  const choose = (color: string | null) => {
    setOpen(false);
    controller.setColor(color);
  };
  return (
    <Picker icon="palette" label={t("canvas.color")} disabled={disabled} open={open} onOpenChange={setOpen}>
      <div className="kv-canvas-swatches">
        <Button variant="ghost" size="sm" onClick={() => choose(null)}>
          {t("canvas.noColor")}
        </Button>
        {Object.entries(presetColors).map(([preset, color]) => (
          <button
            key={preset}
            type="button"
            className="kv-canvas-swatch"
            style={{ background: color }}
            aria-label={t("canvas.swatch", { n: preset })}
            title={t("canvas.swatch", { n: preset })}
            onClick={() => choose(preset)}
          />
        ))}
      </div>
    </Picker>
  );
}
