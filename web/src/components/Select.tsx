// The one choice list of the interface: a native select, which keyboards, screen readers and phones
// all know, labelled in one of the three ways the pages need.
import "./widgets.css";
import { useId } from "react";
import { cn } from "@korvel/ui";

export interface SelectOption<V extends string> {
  value: V;
  label: string;
}

/** Options shown under a heading of their own; a group without options is left out. */
export interface SelectGroup<V extends string> {
  group: string;
  options: readonly SelectOption<V>[];
}

export type SelectItem<V extends string> = SelectOption<V> | SelectGroup<V>;

export interface SelectProps<V extends string> {
  label: string;
  /**
   * "field": the label above the list, as a form's fields; "inline": the label beside it, as a
   * filter in a toolbar; "bare": the list alone, named for screen readers only, where the row it sits
   * in already shows what it is for.
   */
  look?: "field" | "inline" | "bare";
  value: V;
  options: readonly SelectItem<V>[];
  onChange: (value: V) => void;
  disabled?: boolean;
  /** For the list itself (its width in the place it sits). */
  className?: string;
}

const isGroup = <V extends string>(item: SelectItem<V>): item is SelectGroup<V> => "group" in item;

const optionsOf = <V extends string>(items: readonly SelectItem<V>[]): SelectOption<V>[] =>
  items.flatMap((item) => (isGroup(item) ? item.options : [item]));

const optionOf = <V extends string>(o: SelectOption<V>) => (
  <option key={o.value} value={o.value}>
    {o.label}
  </option>
);

export function Select<V extends string>({ label, look = "field", value, options, onChange, disabled, className }: SelectProps<V>) {
  const id = useId();
  const select = (
    <select
      id={id}
      className={cn("kv-input", className)}
      aria-label={look === "bare" ? label : undefined}
      value={value}
      disabled={disabled}
      // Only a value the list offers reaches the caller, typed as one.
      onChange={(e) => {
        const picked = optionsOf(options).find((o) => o.value === e.target.value);
        if (picked) onChange(picked.value);
      }}
    >
      {options.map((item) =>
        isGroup(item) ? (
          item.options.length > 0 && (
            <optgroup key={`group:${item.group}`} label={item.group}>
              {item.options.map(optionOf)}
            </optgroup>
          )
        ) : (
          optionOf(item)
        ),
      )}
    </select>
  );
  if (look === "bare") return select;
  return (
    <div className={look === "field" ? "kv-field" : "kv-select-inline"}>
      <label className={look === "field" ? "kv-field__label" : undefined} htmlFor={id}>
        {label}
      </label>
      {select}
    </div>
  );
}
