import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Select, type SelectItem, type SelectProps } from "./Select";

type Level = "read" | "write";

const LEVELS: SelectItem<Level>[] = [
  { value: "read", label: "Can read" },
  { value: "write", label: "Can edit" },
];

function show(props: Partial<SelectProps<string>> = {}) {
  const onChange = vi.fn();
  render(<Select label="Access" value="read" options={LEVELS} onChange={onChange} {...props} />);
  return { onChange, list: screen.getByRole("combobox", { name: props.label ?? "Access" }) as HTMLSelectElement };
}

describe("Select", () => {
  it.each([
    ["field", "kv-field", true],
    ["inline", "kv-select-inline", true],
    ["bare", undefined, false],
  ] as const)("in the %s look is named by its label, shown only when the look shows one", (look, wrapper, shown) => {
    const { list } = show({ look });
    expect(list.parentElement?.className ?? "").toBe(wrapper ?? "");
    expect(screen.queryByText("Access", { selector: "label" }) !== null).toBe(shown);
  });

  it("hands on only the values it offers, as the caller typed them", () => {
    const { onChange, list } = show();
    fireEvent.change(list, { target: { value: "write" } });
    expect(onChange).toHaveBeenCalledWith("write");
    // A value from outside the list (a stale form, a script) changes nothing.
    list.append(new Option("Owner", "owner"));
    fireEvent.change(list, { target: { value: "owner" } });
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it("shows groups under their headings, leaves out an empty group, and picks from inside a group", () => {
    const { onChange, list } = show({
      label: "Who",
      value: "",
      options: [
        { value: "", label: "Choose…" },
        { group: "Teams", options: [] },
        { group: "People", options: [{ value: "user:1", label: "Ann (ann@example.com)" }] },
      ],
    });
    expect([...list.querySelectorAll("optgroup")].map((g) => g.label)).toEqual(["People"]);
    expect([...list.options].map((o) => o.text)).toEqual(["Choose…", "Ann (ann@example.com)"]);
    fireEvent.change(list, { target: { value: "user:1" } });
    expect(onChange).toHaveBeenCalledWith("user:1");
  });

  it("can be turned off", () => {
    expect(show({ disabled: true }).list.disabled).toBe(true);
  });
});
