// The application frame and the pieces pages build on. A signed-in page wraps itself in AppShell and
// lays out its body with Page, PageHeader, Section, Group and Row.
export { AppShell, type AppShellProps } from "./AppShell";
export { SIDEBAR_DEFAULT, SIDEBAR_MAX, SIDEBAR_MIN, SIDEBAR_WIDTH_KEY, useSidebarWidth, type SidebarWidth } from "./sidebarWidth";
export { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger, contextMenuContentClass } from "./ContextMenu";
export { attachScrollFade, updateScrollFade, useScrollFade } from "./scrollFade";
export { Page, PageHeader, Section, SectionPageTitle, Group, Row, type PageHeaderProps, type SectionProps, type RowProps } from "./PageLayout";
export { NotificationsBell } from "./NotificationsBell";
export { actorName, describe, notificationTarget, type Description, type NotificationTarget } from "./notifications";
export { SidebarHeading, WorkspaceAddMenu, NavRow, groupsOf, isWithin, rowClass, usePathname, type WorkspaceAddMenuProps } from "./SidebarParts";
export { AccountMenu, displayName } from "./AccountMenu";
export { ThemeToggle } from "./ThemeToggle";
export { useThemeInEffect } from "./theme";
export { Logo } from "./Logo";
export { NotesArt, TeamArt, NotepadArt, PanelEmpty, SectionArt, SECTION_ART_IDS } from "./art";
