// The workspace settings page's sections in menu order, each with its label, icon, group and the
// least role that sees it; and the messages for a security policy that blocks the viewer.
import type { IconName } from "@korvel/ui";
import type { MessageKey } from "../lib/messages";
import { atLeast, type WorkspaceRole } from "./roles";

export type WorkspaceSectionId =
  | "general" | "vaults" | "members" | "teams" | "invitations" | "domains" | "sso" | "scim" | "policy" | "audit";

export interface WorkspaceSection {
  id: WorkspaceSectionId;
  label: MessageKey;
  icon: IconName;
  group: `workspaceAdmin.group.${"workspace" | "people" | "security"}` & MessageKey;
  least: WorkspaceRole;
}

export const workspaceSections: readonly WorkspaceSection[] = Object.freeze([
  { id: "general", label: "workspaceAdmin.general", icon: "settings", group: "workspaceAdmin.group.workspace", least: "guest" },
  { id: "vaults", label: "workspaceAdmin.vaults.title", icon: "vault", group: "workspaceAdmin.group.workspace", least: "guest" },
  { id: "members", label: "workspaceAdmin.members.title", icon: "user", group: "workspaceAdmin.group.people", least: "member" },
  { id: "teams", label: "workspaceAdmin.groups.title", icon: "users", group: "workspaceAdmin.group.people", least: "member" },
  { id: "invitations", label: "workspaceAdmin.invitations.title", icon: "inbox", group: "workspaceAdmin.group.people", least: "admin" },
  { id: "domains", label: "workspaceAdmin.domains.title", icon: "external", group: "workspaceAdmin.group.security", least: "admin" },
  { id: "sso", label: "workspaceAdmin.sso.title", icon: "shield", group: "workspaceAdmin.group.security", least: "admin" },
  { id: "scim", label: "workspaceAdmin.scim.title", icon: "plug", group: "workspaceAdmin.group.security", least: "admin" },
  { id: "policy", label: "workspaceAdmin.policy.title", icon: "lock", group: "workspaceAdmin.group.security", least: "admin" },
  { id: "audit", label: "workspaceAdmin.audit.title", icon: "list", group: "workspaceAdmin.group.security", least: "admin" },
] satisfies WorkspaceSection[]);

/** The sections a role sees, in menu order. */
export function sectionsFor(role: string): WorkspaceSection[] {
  return workspaceSections.filter((s) => atLeast(role, s.least));
}

const GENERAL = workspaceSections[0]!;

/** The section a page shows for the address's section id: that one when the role sees it, else General. */
export function openWorkspaceSection(requested: string | undefined, role: string): WorkspaceSection {
  return sectionsFor(role).find((s) => s.id === requested) ?? GENERAL;
}

const POLICY_BLOCKS: Readonly<Record<string, MessageKey>> = {
  policy_two_factor_required: "workspaceAdmin.policyBlock.twoFactorRequired",
  policy_session_expired: "workspaceAdmin.policyBlock.sessionExpired",
  policy_client_not_allowed: "workspaceAdmin.policyBlock.clientNotAllowed",
  policy_sso_required: "workspaceAdmin.policyBlock.ssoRequired",
};

/** The message for the code with which the workspace's policy keeps the viewer from its vaults. */
export function policyBlockMessage(code: string): MessageKey {
  return Object.prototype.hasOwnProperty.call(POLICY_BLOCKS, code) ? POLICY_BLOCKS[code]! : "workspaceAdmin.policyBlock.default";
}
