import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { mentionsIn } from "./CommentsPanel";
import { DiffView, describeVersion } from "./History";
import { peerInitials } from "./LiveBar";
import type { Version } from "./queries";

describe("mentionsIn", () => {
  const people = [
    { user_id: "u-ana", email: "ana@x.test", name: "Ana", role: "member" },
    { user_id: "u-anabel", email: "anabel@x.test", name: "Anabel", role: "member" },
    { user_id: "u-noname", email: "n@x.test", name: "", role: "guest" },
    { user_id: "u-unnamed", email: "u@x.test", role: "guest" },
  ];
  it.each([
    ["Ask @ANA about it", ["u-ana"]],
    ["ping @anabel", ["u-ana", "u-anabel"]],
    ["mail @N@X.TEST", ["u-noname"]],
    ["and @u@x.test, who has no name", ["u-unnamed"]],
    ["@ alone or @", []],
  ])("%s", (body, ids) => expect(mentionsIn(body, people)).toEqual(ids));
});

describe("describeVersion", () => {
  const v = (patch: Partial<Version>): Version => ({ id: "v", file_id: "f", op: "update", path: "A.md", created_at: "2026-01-01T00:00:00Z", ...patch });
  it.each([
    [{ device_id: "dev-1" }, "Edited on this device"],
    [{ device_id: "dev-2" }, "Edited on another device"],
    [{}, "Edited"],
    [{ op: "delete", deleted: true, device_id: "dev-1" }, "Deleted on this device"],
    [{ op: "rename", path: "B.md" }, "Moved to B.md"],
    [{ author_name: "Ada" }, "Edited · by Ada"],
    [{ author_email: "ada@x.test", device_id: "dev-2" }, "Edited on another device · by ada@x.test"],
  ] as [Partial<Version>, string][])("%o reads %s", (patch, text) => expect(describeVersion(v(patch), "dev-1")).toBe(text));
});

describe("DiffView", () => {
  it("shows a kept, a removed and an added line with the counts", () => {
    render(<DiffView from={"a\nb\n"} to={"a\nc"} fromLabel="then" toLabel="now" />);
    expect(screen.getByText(/From then to now:/).textContent).toBe("From then to now: 1 added, 1 removed lines");
    const lines = screen.getByRole("group", { name: "Changes" }).textContent;
    expect(lines).toBe(" a−Removed: b+Added: c");
  });
  it("says so when both texts are empty", () => {
    render(<DiffView from="" to="" fromLabel="x" toLabel="y" />);
    expect(screen.getByText("(empty)")).toBeTruthy();
  });
});

describe("peerInitials", () => {
  it.each([["Ada Lovelace King", "AL"], ["  bob ", "B"], ["", "?"], ["émile zola", "ÉZ"]])("%s → %s", (name, initials) => expect(peerInitials(name)).toBe(initials));
});
