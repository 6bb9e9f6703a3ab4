import { describe, expect, it } from "vitest";
import { openerDetail, openerName, personName, sizeText, type Opener } from "./access";

it.each([
  [0, "0 B"],
  [1023, "1023 B"],
  [1024, "1.0 KB"],
  [1536, "1.5 KB"],
  [1048575, "1024.0 KB"],
  [1048576, "1.0 MB"],
  [5 * 1048576 + 104858, "5.1 MB"],
])("a note of %d bytes reads %s", (bytes, text) => {
  expect(sizeText(bytes)).toBe(text);
});

it.each([
  [{ name: "  Ada  ", email: "ada@example.com" }, "Ada"],
  [{ name: " ", email: "ada@example.com" }, "ada@example.com"],
  [{}, "someone"],
  [undefined, "someone"],
])("a person %j is named %s", (person, name) => {
  expect(personName(person)).toBe(name);
});

describe("who can open it", () => {
  const o = (kind: Opener["kind"], extra: Partial<Opener> = {}): Opener => ({ kind, id: "u1", name: "Ada", email: "ada@example.com", access: "write", folder: "", ...extra });

  it.each([
    ["the signed-in owner", o("owner"), "Ada (you) · Owner"],
    ["another owner", o("owner", { id: "u2" }), "Ada · Owner"],
    ["an admin, even the signed-in one", o("admin"), "Ada · Workspace owners and admins"],
    ["a team", o("group", { name: "Design" }), "Team Design"],
    ["the signed-in person by a grant", o("user"), "Ada (you)"],
    ["someone else without a name", o("user", { id: "u3", name: "" }), "ada@example.com"],
  ])("%s", (_what, opener, name) => {
    expect(openerName(opener, "u1")).toBe(name);
  });

  it.each([
    [o("owner", { access: "admin" }), "Can manage"],
    [o("group", { access: "read", members: 1, folder: "" }), "Can read · 1 member · whole vault"],
    [o("group", { access: "comment", members: 3, folder: "Specs" }), "Can comment · 3 members · from Specs"],
    [o("user", { access: "write", folder: "Specs/Plan.md" }), "Can edit · from Specs/Plan.md"],
  ])("%# reads %s under the name", (opener, detail) => {
    expect(openerDetail(opener)).toBe(detail);
  });
});
