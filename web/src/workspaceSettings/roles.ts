// Workspace roles, ranked, and what each may do to whom on the workspace settings page. The server
// decides in the end; these rules only keep the page from offering what it would refuse.
import { t } from "../lib/messages";
import type { WorkspaceRole } from "../lib/queries";

export type { WorkspaceRole };

const RANK: Readonly<Record<WorkspaceRole, number>> = { guest: 1, member: 2, admin: 3, owner: 4 };

export function isWorkspaceRole(value: unknown): value is WorkspaceRole {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(RANK, value);
}

/** Whether a role reaches the least role. A role the page does not know reaches nothing. */
export function atLeast(role: string, least: WorkspaceRole): boolean {
  return isWorkspaceRole(role) && RANK[role] >= RANK[least];
}

/** The role's label as lists and pickers show it ("owner", "admin" ...); an unknown role as it came. */
export function roleLabel(role: string): string {
  return isWorkspaceRole(role) ? t(`workspaceAdmin.role.${role}`) : role;
}

/**
 * Whether the viewer may change, remove or delete a member of this role: never the owner; admins
 * and up only; and another admin only when the viewer is the owner.
 */
export function canManage(viewer: string, member: string): boolean {
  if (member === "owner" || !atLeast(viewer, "admin")) return false;
  return viewer === "owner" || member !== "admin";
}

/** The roles the viewer may give, in the order offered: admin only by the owner. */
export function rolesOffered(viewer: string): WorkspaceRole[] {
  return viewer === "owner" ? ["admin", "member", "guest"] : ["member", "guest"];
}
