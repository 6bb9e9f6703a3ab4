// Small pieces of the application sidebar that the vault workspace's sidebar uses too.
import type { ReactNode } from "react";
import { Link, useNavigate, useRouterState } from "@tanstack/react-router";
import { IconButton, Icon, Menu, MenuContent, MenuItem, MenuTrigger, cn, type IconName } from "@korvel/ui";
import { t } from "../../lib/messages";
import type { WorkspaceRole } from "../../lib/queries";

/** The one look of every sidebar row: active rows get a muted background and an accent-coloured icon. */
export function rowClass(active: boolean): string {
  return cn("kv-nav-row", active && "kv-nav-row--active");
}

export function SidebarHeading({ text, action }: { text: string; action?: ReactNode }) {
  return (
    <div className="kv-sidebar-heading">
      <h2 className="kv-sidebar-heading__text">{text}</h2>
      {action}
    </div>
  );
}

export function usePathname(): string {
  return useRouterState({ select: (s) => s.location.pathname });
}

/** The distinct groups of some sidebar sections, in order of first appearance. */
export function groupsOf<G>(shown: readonly { group: G }[]): G[] {
  return [...new Set(shown.map((s) => s.group))];
}

/** Whether the address is the row's address or lies inside it ("/vault/a" is not inside "/vault/ab"). */
export function isWithin(pathname: string, prefix: string): boolean {
  const bare = prefix.replace(/\/+$/, "");
  return pathname === bare || pathname.startsWith(bare + "/");
}

type NavTo = "/" | "/settings" | "/admin";

/** A main navigation row: current when the address is exactly "/" for Home, or inside the row's address. */
export function NavRow({ to, icon, label }: { to: NavTo; icon: IconName; label: string }) {
  const pathname = usePathname();
  const current = to === "/" ? pathname === "/" : isWithin(pathname, to);
  return (
    <Link to={to} className="kv-nav-row" aria-current={current ? "page" : undefined}>
      <Icon name={icon} />
      <span className="kv-nav-row__label">{label}</span>
    </Link>
  );
}

export interface WorkspaceAddMenuProps {
  workspaceId: string;
  name: string;
  role: WorkspaceRole | string;
}

/** The "+" beside a workspace: add a member (owners and admins) or a vault (everyone but guests). */
export function WorkspaceAddMenu({ workspaceId, name, role }: WorkspaceAddMenuProps) {
  const navigate = useNavigate();
  if (role === "guest") return null;
  const go = (section: "invitations" | "vaults") =>
    void navigate({ to: "/w/$workspaceId/$section", params: { workspaceId, section }, hash: "add" });
  return (
    <Menu>
      <MenuTrigger asChild>
        <IconButton size="sm" icon="plus" label={t("shell.workspaceAdd", { name })} className="kv-sidebar-add" />
      </MenuTrigger>
      {/* The opened section puts focus in its own field, so focus does not go back to the "+". */}
      <MenuContent onCloseAutoFocus={(e) => e.preventDefault()}>
        {(role === "owner" || role === "admin") && (
          <MenuItem icon={<Icon name="users" />} onSelect={() => go("invitations")}>
            {t("shell.addMember")}
          </MenuItem>
        )}
        <MenuItem icon={<Icon name="vault" />} onSelect={() => go("vaults")}>
          {t("shell.addVault")}
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}
