import { describe, expect, it } from "vitest";
import { selectedValue, switcherGroups, type SwitcherSources } from "./switcherGroups";

const sources: SwitcherSources = {
  vaults: [
    { id: "v1", name: "Notes" },
    { id: "v2", name: "Team notes", workspace_id: "w1" },
    { id: "v3", name: "Old", deleted_at: "2025-01-01T00:00:00Z" },
    { id: "v4", name: "Elsewhere", workspace_id: "w9" },
  ],
  workspaces: [{ id: "w1", name: "Acme", role: "member" }],
  folders: [
    { id: "f1", name: "Notes", remoteId: "v1" },
    { id: "f2", name: "Thesis", remoteId: null },
    { id: "f3", name: "Old", remoteId: "v3" },
  ],
};

const shape = (s: SwitcherSources) => switcherGroups(s).map((g) => [g.label, g.entries.map((e) => e.value)]);

describe("vault switcher groups", () => {
  it("groups by owner, lists a linked folder once, and keeps a folder whose vault is in the trash on this computer", () => {
    expect(shape(sources)).toEqual([
      ["On this computer", ["local:f2", "local:f3"]],
      ["Personal", ["synced:v1"]],
      ["Acme", ["synced:v2"]],
    ]);
  });

  it("leaves out lists that did not load and groups that are empty", () => {
    expect(shape({ vaults: [{ id: "v1", name: "Notes" }] })).toEqual([["Personal", ["synced:v1"]]]);
    expect(shape({ folders: [{ id: "f2", name: "Thesis", remoteId: null }] })).toEqual([["On this computer", ["local:f2"]]]);
    expect(shape({})).toEqual([]);
  });

  it.each([
    [{ kind: "local", id: "f1" }, "synced:v1"],
    [{ kind: "local", id: "f2" }, "local:f2"],
    [{ kind: "local", id: "f3" }, "local:f3"],
    [{ kind: "synced", id: "v2" }, "synced:v2"],
  ] as const)("selects %j as %s", (current, value) => {
    expect(selectedValue(current, sources)).toBe(value);
  });
});
