// The signed-in frame around every page but the signed-out screens: the sidebar with the account
// menu, the main places, the notifications, the person's vaults, shared notes and workspaces, and
// sign-out; the page fills the rest. Below 768 px the sidebar becomes a slide-over behind a menu button.
import "./frame.css";
import { useEffect, useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { IconButton, Icon } from "@korvel/ui";
import { t } from "../../lib/messages";
import { meQuery } from "../../lib/queries";
import { siteUrl } from "../../lib/config";
import { hasUser, logout, sessionStore } from "../../lib/session";
import { useStore } from "../../lib/store";
import { overlayTitleBar } from "../../platform/platform";
import { dragRegion } from "../WindowDragStrip";
import { AccountMenu } from "./AccountMenu";
import { Logo } from "./Logo";
import { NotificationsBell } from "./NotificationsBell";
import { Places } from "./Places";
import { NavRow, usePathname } from "./SidebarParts";
import { ThemeToggle } from "./ThemeToggle";
import { useSidebarWidth } from "./sidebarWidth";

export interface AppShellProps {
  children: ReactNode;
  /** Replaces the default lists (vaults, shared notes, workspaces), as the vault workspace does. */
  sidebar?: ReactNode;
  /** Whether the sidebar is shown on wide windows; default open. */
  sidebarOpen?: boolean;
  /** Adds a "Hide sidebar" button that calls this. */
  onCollapse?: () => void;
  /** Shown above the footer row, such as "New note" in a vault. */
  footerAction?: ReactNode;
  /** Takes the place of "Sign out" in the footer row, such as the vault switcher. */
  footerStart?: ReactNode;
}

function Sidebar({ sidebar, onCollapse, footerAction, footerStart }: Omit<AppShellProps, "children" | "sidebarOpen">) {
  const session = useStore(sessionStore);
  const signedIn = hasUser(session);
  const me = useQuery({ ...meQuery, enabled: signedIn });
  return (
    <>
      {overlayTitleBar() && <div className="kv-shell__traffic" {...dragRegion()} />}
      <div className="kv-sidebar__top">
        {signedIn && <AccountMenu user={session.user} />}
        {onCollapse && <IconButton size="sm" icon="panelLeft" label={t("shell.hideSidebar")} onClick={onCollapse} />}
      </div>
      <nav className="kv-sidebar__nav" aria-label={t("shell.mainNav")}>
        <NavRow to="/" icon="home" label={t("shell.home")} />
        {signedIn && <NotificationsBell />}
        <NavRow to="/settings" icon="settings" label={t("shell.settings")} />
        {signedIn && me.data?.admin && <NavRow to="/admin" icon="shield" label={t("shell.admin")} />}
      </nav>
      <div className="kv-sidebar__content">{sidebar ?? (signedIn ? <Places /> : null)}</div>
      <div className="kv-sidebar__footer">
        {footerAction}
        <div className="kv-sidebar__footer-row">
          <div className="kv-sidebar__footer-start">
            {footerStart ??
              (signedIn && (
                <button type="button" className="kv-nav-row" onClick={() => void logout()}>
                  <Icon name="logout" />
                  <span className="kv-nav-row__label">{t("shell.signOut")}</span>
                </button>
              ))}
          </div>
          <a className="kv-icon-link" href={siteUrl() + "/help"} target="_blank" rel="noreferrer" aria-label={t("shell.helpTitle")} title={t("shell.helpTitle")}>
            <Icon name="help" />
          </a>
          <ThemeToggle />
        </div>
      </div>
    </>
  );
}

export function AppShell({ children, sidebarOpen = true, ...sidebarProps }: AppShellProps) {
  const [slideOver, setSlideOver] = useState(false);
  const { width, edge } = useSidebarWidth();
  const pathname = usePathname();
  // Following any link closes the slide-over.
  useEffect(() => setSlideOver(false), [pathname]);

  return (
    <div className="kv-shell" data-sidebar={sidebarOpen ? "open" : "closed"} data-slide-over={slideOver ? "open" : undefined}>
      {slideOver && <div className="kv-shell__scrim" onClick={() => setSlideOver(false)} />}
      <aside className="kv-sidebar" aria-label={t("shell.sidebar")} style={{ width }} {...dragRegion()}>
        <Sidebar {...sidebarProps} />
        {edge}
      </aside>
      <div className="kv-shell__main">
        <div className="kv-shell__topbar" {...dragRegion()}>
          <IconButton icon="panelLeft" label={t("shell.openMenu")} onClick={() => setSlideOver(true)} />
          <Logo height={22} />
        </div>
        <main className="kv-shell__panel">{children}</main>
      </div>
    </div>
  );
}
