// The settings menu: the shown sections by group, in the application sidebar (or, on narrow screens,
// as a row of tabs above the section).
import { useEffect, useRef, type ReactNode } from "react";
import { Link } from "@tanstack/react-router";
import { Icon } from "@korvel/ui";
import { groupsOf, rowClass, SidebarHeading, useScrollFade } from "../components/frame";
import { t } from "../lib/messages";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import { WorkspacesNavGroup, type OpenWorkspace } from "../workspaceSettings/WorkspacesNavGroup";
import { visibleSections, type SectionId, type SettingsSection } from "../settings/sections";

function SectionLink({ section, current, className }: { section: SettingsSection; current: boolean; className: string }) {
  return (
    <Link to="/settings/$section" params={{ section: section.id }} className={className} aria-current={current ? "page" : undefined}>
      <Icon name={section.icon} />
      <span className="kv-nav-row__label">{t(section.label)}</span>
    </Link>
  );
}

/**
 * The sidebar menu of sections; `current` is the open one. Signed in, the workspaces follow, with the
 * sections of `workspace` when a workspace page shows the menu.
 */
export function SettingsNav({ current, workspace }: { current?: SectionId; workspace?: OpenWorkspace }) {
  const signedIn = hasUser(useStore(sessionStore));
  const shown = visibleSections(signedIn);
  // The menu scrolls by itself, its edges fading where there is more to see.
  const fade = useScrollFade();
  return (
    <nav ref={fade} className="kv-settings-nav" aria-label={t("settings.sectionsNav")}>
      {groupsOf(shown).map((group) => (
        <div key={group}>
          <SidebarHeading text={t(group)} />
          <ul className="kv-places__list">
            {shown
              .filter((s) => s.group === group)
              .map((s) => (
                <li key={s.id}>
                  <SectionLink section={s} current={s.id === current} className={rowClass(s.id === current)} />
                </li>
              ))}
          </ul>
        </div>
      ))}
      {signedIn && <WorkspacesNavGroup open={workspace} />}
    </nav>
  );
}

/** A narrow-screen row of tab links named `label`, with the `current` one scrolled into view. */
export function TabRow({ label, current, children }: { label: string; current: string; children: ReactNode }) {
  const row = useRef<HTMLElement>(null);
  useEffect(() => {
    row.current?.querySelector('[aria-current="page"]')?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [current]);
  return (
    <nav ref={row} className="kv-settings-tabs" aria-label={label}>
      {children}
    </nav>
  );
}

/** The narrow-screen row of the settings sections. */
export function SectionTabs({ shown, current }: { shown: readonly SettingsSection[]; current: SectionId }) {
  return (
    <TabRow label={t("settings.sectionsNav")} current={current}>
      {shown.map((s) => (
        <SectionLink key={s.id} section={s} current={s.id === current} className="kv-settings-tabs__tab" />
      ))}
    </TabRow>
  );
}
