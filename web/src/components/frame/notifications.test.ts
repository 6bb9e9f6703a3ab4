import { describe as group, expect, it } from "vitest";
import type { Notification } from "../../lib/queries";
import { actorName, describe, notificationTarget } from "./notifications";
import { displayName } from "./AccountMenu";

const base: Notification = { id: "n1", kind: "reply", created_at: "2024-05-01T10:00:00Z", vault_id: "v1", vault_name: "Team notes" };
const n = (extra: Partial<Notification>): Notification => ({ ...base, ...extra });

group("what a notification says", () => {
  it.each([
    ["a team", n({ kind: "team_added", group_name: "Design", workspace_name: "Acme" }), ["added you to the team", "Design", "Acme"]],
    ["a vault", n({ kind: "shared" }), ["shared the vault", "Team notes", ""]],
    ["a folder", n({ kind: "shared", path: "Plans", folder: true }), ["shared the folder", "Plans", "Team notes"]],
    ["a note", n({ kind: "shared", path: "Plans/Q3.md", file_id: "f1" }), ["shared the note", "Plans/Q3.md", "Team notes"]],
    ["a resolved thread", n({ kind: "resolved", path: "A.md" }), ["resolved a comment in", "A.md", "Team notes"]],
    ["a mention", n({ kind: "mention", path: "A.md" }), ["mentioned you in", "A.md", "Team notes"]],
    ["a reply", n({ kind: "reply", path: "A.md" }), ["replied in", "A.md", "Team notes"]],
    ["an unknown kind, as a reply", n({ kind: "future", path: "A.md" }), ["replied in", "A.md", "Team notes"]],
  ])("%s", (_name, notification, [action, target, context]) => {
    expect(describe(notification)).toEqual({ action, target, context });
  });

  it.each([
    [{ actor_name: "Ada", actor_email: "ada@x.io" }, "Ada"],
    [{ actor_name: "", actor_email: "ada@x.io" }, "ada@x.io"],
    [{}, "Someone"],
  ])("names the actor %j as %s", (extra, name) => {
    expect(actorName(n(extra))).toBe(name);
  });
});

group("where a notification leads", () => {
  const mine = [{ id: "v1", name: "Team notes" }];
  it.each([
    ["a team with its workspace", n({ kind: "team_added", workspace_id: "w1" }), mine, { to: "/w/$workspaceId", params: { workspaceId: "w1" } }],
    ["a team without a workspace", n({ kind: "team_added", vault_id: undefined }), mine, undefined],
    ["anything without a vault", n({ vault_id: undefined, path: "A.md" }), mine, undefined],
    ["a note shared from someone else's vault", n({ kind: "shared", vault_id: "v9", file_id: "f1", path: "A.md" }), mine,
      { to: "/shared/$vaultId/$fileId", params: { vaultId: "v9", fileId: "f1" } }],
    ["a note shared in one of the person's vaults", n({ kind: "shared", file_id: "f1", path: "Plans/My Note.md" }), mine,
      { to: "/vault/$vaultId/$", params: { vaultId: "v1", _splat: "Plans/My-Note" } }],
    ["a shared note when no vault list is cached", n({ kind: "shared", vault_id: "v9", file_id: "f1", path: "A.md" }), undefined,
      { to: "/vault/$vaultId/$", params: { vaultId: "v9", _splat: "A" } }],
    ["a shared folder", n({ kind: "shared", file_id: "f2", path: "Plans", folder: true }), mine,
      { to: "/vault/$vaultId/$", params: { vaultId: "v1", _splat: "" } }],
    ["a shared vault", n({ kind: "shared" }), mine, { to: "/vault/$vaultId/$", params: { vaultId: "v1", _splat: "" } }],
    ["a mention in a note", n({ kind: "mention", path: "Daily/2024-05-01.md" }), mine,
      { to: "/vault/$vaultId/$", params: { vaultId: "v1", _splat: "Daily/2024-05-01" } }],
  ])("%s", (_name, notification, vaults, target) => {
    expect(notificationTarget(notification, vaults)).toEqual(target);
  });
});

group("display name", () => {
  it.each([
    [{ name: "  Ada Lovelace ", email: "ada@x.io" }, "Ada Lovelace"],
    [{ name: "", email: "ada@x.io" }, "ada"],
    [{ name: " ", email: "@x.io" }, "@x.io"],
  ])("%j → %s", (user, expected) => {
    expect(displayName(user)).toBe(expected);
  });
});
