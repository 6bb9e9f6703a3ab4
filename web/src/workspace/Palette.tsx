// The filterable list dialog: a query field over a list whose highlighted entry Enter chooses. The
// field is a combo box and the list a list box, so assistive technology follows the highlight.
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { Dialog, DialogContent, Kbd } from "@korvel/ui";
import type { PaletteItem, PaletteKeys } from "./palettes";
import "./workspace.css";

export interface PaletteProps {
  /** Names the dialog, the field and the list; not shown. */
  title: string;
  placeholder: string;
  emptyText: string;
  items: (query: string) => PaletteItem[];
  onSelect: (item: PaletteItem, query: string, keys: PaletteKeys) => void;
  onClose: () => void;
}

const keysOf = (e: KeyboardEvent | MouseEvent): PaletteKeys => ({ shiftKey: e.shiftKey, modKey: e.metaKey || e.ctrlKey });

export function Palette({ title, placeholder, emptyText, items, onSelect, onClose }: PaletteProps) {
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const shown = useMemo(() => items(query), [items, query]);
  const input = useRef<HTMLInputElement>(null);
  const listId = useId();
  const optionId = (index: number) => `${listId}-option-${index}`;
  const current = Math.min(highlight, shown.length - 1);

  useEffect(() => {
    if (current >= 0) document.getElementById(optionId(current))?.scrollIntoView?.({ block: "nearest" });
  });

  const choose = (index: number, keys: PaletteKeys) => {
    const item = shown[index];
    if (!item) return;
    onClose();
    onSelect(item, query, keys);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") setHighlight(Math.max(0, Math.min(current + 1, shown.length - 1)));
    else if (e.key === "ArrowUp") setHighlight(Math.max(current - 1, 0));
    else if (e.key === "Enter") choose(current, keysOf(e));
    else return;
    e.preventDefault();
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        title={title}
        hideTitle
        showClose={false}
        className="kv-palette"
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          input.current?.focus();
        }}
      >
        <input
          ref={input}
          className="kv-input kv-palette__input"
          role="combobox"
          aria-label={title}
          aria-expanded
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={current >= 0 ? optionId(current) : undefined}
          placeholder={placeholder}
          value={query}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => {
            setQuery(e.target.value);
            setHighlight(0);
          }}
          onKeyDown={onKeyDown}
        />
        <div className="kv-palette__list">
          <div role="listbox" id={listId} aria-label={title}>
            {shown.map((item, index) => (
              <div
                key={item.id}
                id={optionId(index)}
                role="option"
                aria-selected={index === current}
                className="kv-palette__item"
                onMouseMove={() => index !== current && setHighlight(index)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={(e) => choose(index, keysOf(e))}
              >
                <span className="kv-palette__label">{item.label}</span>
                {item.detail && <span className="kv-palette__detail">{item.detail}</span>}
                {item.hint && <Kbd className="kv-palette__hint">{item.hint}</Kbd>}
              </div>
            ))}
          </div>
          {shown.length === 0 && <p className="kv-palette__empty">{emptyText}</p>}
        </div>
      </DialogContent>
    </Dialog>
  );
}
