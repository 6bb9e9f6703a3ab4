// The workspaces' part of the settings menu: the person's workspaces (when more than one), and the
// sections of the open workspace (else the first) by group, the "Workspace" group drawn as the
// workspace itself with its sections along a guide line.
import "./workspaceSettings.css";
import { useLayoutEffect, useRef } from "react";
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate, useRouter } from "@tanstack/react-router";
import { Avatar, Icon } from "@korvel/ui";
import { groupsOf, rowClass, SidebarHeading } from "../components/frame";
import { t } from "../lib/messages";
import { workspacesQuery, type Workspace } from "../lib/queries";
import { sectionsFor, type WorkspaceSection } from "./sections";

/** The workspace page that shows the menu, and its open section. */
export interface OpenWorkspace {
  id: string;
  section: string;
}

/** Room kept clear at the menu's top and bottom edges, where they fade. */
export const REVEAL_MARGIN = 32;

/**
 * How far to scroll a menu so that a row is in clear view: 0 when it already is, else the distance
 * that puts the row in the middle of the menu's visible box.
 */
export function revealScroll(row: { top: number; bottom: number }, box: { top: number; bottom: number }, margin = REVEAL_MARGIN): number {
  if (row.top >= box.top + margin && row.bottom <= box.bottom - margin) return 0;
  return (row.top + row.bottom) / 2 - (box.top + box.bottom) / 2;
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if ((overflowY === "auto" || overflowY === "scroll") && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

function SectionRow({ workspaceId, section, current }: { workspaceId: string; section: WorkspaceSection; current: boolean }) {
  const ref = useRef<HTMLAnchorElement>(null);
  useLayoutEffect(() => {
    const row = ref.current;
    const menu = row && current ? scrollingAncestor(row) : null;
    if (!row || !menu) return;
    const by = revealScroll(row.getBoundingClientRect(), menu.getBoundingClientRect());
    if (by !== 0) menu.scrollTop += by;
  }, [current]);
  return (
    <li>
      <Link
        ref={ref}
        to="/w/$workspaceId/$section"
        params={{ workspaceId, section: section.id }}
        className={rowClass(current)}
        aria-current={current ? "page" : undefined}
      >
        <Icon name={section.icon} />
        <span className="kv-nav-row__label">{t(section.label)}</span>
      </Link>
    </li>
  );
}

function WorkspaceLink({ workspace, current }: { workspace: Workspace; current: boolean }) {
  return (
    <Link
      to="/w/$workspaceId/$section"
      params={{ workspaceId: workspace.id, section: "general" }}
      className="kv-nav-row"
      aria-current={current ? "page" : undefined}
    >
      <Avatar name={workspace.name} size={18} />
      <span className="kv-nav-row__label">{workspace.name}</span>
    </Link>
  );
}

/**
 * The workspace itself, heading its sections: a link to General that is never marked as the current
 * page (the router's own links mark themselves whenever the address matches).
 */
function WorkspaceHeadRow({ workspace }: { workspace: Workspace }) {
  const router = useRouter();
  const navigate = useNavigate();
  const target = { to: "/w/$workspaceId/$section", params: { workspaceId: workspace.id, section: "general" } } as const;
  const href = router.history.createHref(router.buildLocation(target).publicHref);
  return (
    <a
      href={href}
      className="kv-nav-row"
      onClick={(e) => {
        if (e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
        e.preventDefault();
        void navigate(target);
      }}
    >
      <Avatar name={workspace.name} size={18} />
      <span className="kv-nav-row__label">{workspace.name}</span>
    </a>
  );
}

export function WorkspacesNavGroup({ open }: { open?: OpenWorkspace }) {
  const list = useQuery(workspacesQuery).data ?? [];
  const shown = list.find((w) => w.id === open?.id) ?? list[0];
  if (!shown) return null;
  const sections = sectionsFor(shown.role);
  const isOpen = open?.id === shown.id;
  const rows = (group: WorkspaceSection["group"]) => (
    <ul className="kv-places__list">
      {sections
        .filter((s) => s.group === group)
        .map((s) => (
          <SectionRow key={s.id} workspaceId={shown.id} section={s} current={isOpen && open.section === s.id} />
        ))}
    </ul>
  );
  return (
    <div className="kv-ws-nav">
      {list.length > 1 && (
        <div>
          <SidebarHeading text={t("settings.group.workspaces")} />
          <ul className="kv-places__list">
            {list.map((w) => (
              <li key={w.id}>
                <WorkspaceLink workspace={w} current={w.id === open?.id} />
              </li>
            ))}
          </ul>
        </div>
      )}
      {groupsOf(sections).map((group) =>
        group === "workspaceAdmin.group.workspace" ? (
          <div key={group} className="kv-ws-nav__workspace">
            <WorkspaceHeadRow workspace={shown} />
            <div className="kv-ws-nav__nested">{rows(group)}</div>
          </div>
        ) : (
          <div key={group}>
            <SidebarHeading text={t(group)} />
            {rows(group)}
          </div>
        ),
      )}
    </div>
  );
}
