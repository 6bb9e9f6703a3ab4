import { describe, expect, it } from "vitest";
import { atLeast, canManage, roleLabel, rolesOffered } from "./roles";
import { openWorkspaceSection, policyBlockMessage, sectionsFor } from "./sections";
import { t } from "../lib/messages";

const ROLES = ["guest", "member", "admin", "owner"] as const;

describe("roles", () => {
  it("ranks guest < member < admin < owner, and an unknown role reaches nothing", () => {
    const reached = ROLES.map((role) => ROLES.filter((least) => atLeast(role, least)));
    expect(reached).toEqual([["guest"], ["guest", "member"], ["guest", "member", "admin"], ["guest", "member", "admin", "owner"]]);
    expect(ROLES.some((least) => atLeast("superuser", least))).toBe(false);
  });

  it.each([
    // viewer, member, may manage
    ["owner", "admin", true],
    ["owner", "member", true],
    ["owner", "owner", false],
    ["admin", "admin", false],
    ["admin", "owner", false],
    ["admin", "member", true],
    ["admin", "guest", true],
    ["member", "guest", false],
    ["guest", "guest", false],
  ])("%s manages %s: %s", (viewer, member, expected) => {
    expect(canManage(viewer, member)).toBe(expected);
  });

  it("offers admin only to the owner, and labels roles in lower case", () => {
    expect(rolesOffered("owner")).toEqual(["admin", "member", "guest"]);
    expect(rolesOffered("admin")).toEqual(["member", "guest"]);
    expect(ROLES.map(roleLabel)).toEqual(["guest", "member", "admin", "owner"]);
  });
});

describe("sections", () => {
  it("shows each role the sections its rank reaches, in menu order", () => {
    const ids = (role: string) => sectionsFor(role).map((s) => s.id);
    expect(ids("guest")).toEqual(["general", "vaults"]);
    expect(ids("member")).toEqual(["general", "vaults", "members", "teams"]);
    expect(ids("admin")).toEqual(["general", "vaults", "members", "teams", "invitations", "domains", "sso", "scim", "policy", "audit"]);
    expect(ids("owner")).toEqual(ids("admin"));
  });

  it("opens General for a section the role does not see, an unknown id or none", () => {
    expect(openWorkspaceSection("members", "guest").id).toBe("general");
    expect(openWorkspaceSection("members", "member").id).toBe("members");
    expect(openWorkspaceSection("audit", "member").id).toBe("general");
    expect(openWorkspaceSection("nonsense", "owner").id).toBe("general");
    expect(openWorkspaceSection(undefined, "owner").id).toBe("general");
  });

  it.each([
    ["policy_two_factor_required", "This workspace requires two-step verification. Turn it on in Settings to open its vaults."],
    ["policy_sso_required", "This workspace requires single sign-on. Sign out, then choose “Sign in with SSO”."],
    ["policy_something_new", "This workspace's security policy blocks access from here."],
    ["toString", "This workspace's security policy blocks access from here."],
  ])("says why policy %s blocks", (code, text) => {
    expect(t(policyBlockMessage(code))).toBe(text);
  });
});
