// The desktop program's own settings sections ("AI tools" and "App") inside the app frame, until the
// full settings page takes them in: it then mounts LocalMcpSetup and DesktopAppSettings itself.
import { useEffect } from "react";
import { Link, useParams } from "@tanstack/react-router";
import { Icon, type IconName } from "@korvel/ui";
import { AppShell, Page, PageHeader, Section, SidebarHeading } from "../components/frame";
import { t, type MessageKey } from "../lib/messages";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import { DesktopAppSettings } from "./AppSettingsPanel";
import "./desktop.css";
import { remoteMcpUrl } from "./config";
import { LocalMcpSetup } from "./McpSetup";
import { Snippets } from "./parts";
import { remoteSnippets } from "./snippets";

type SectionId = "ai" | "app";

const SECTIONS: { id: SectionId; label: MessageKey; group: MessageKey; icon: IconName }[] = [
  { id: "ai", label: "settings.section.ai", group: "settings.group.connections", icon: "sparkles" },
  { id: "app", label: "settings.section.app", group: "settings.group.preferences", icon: "devices" },
];

function SectionsNav({ current }: { current: SectionId }) {
  return (
    <nav aria-label={t("settings.sectionsNav")}>
      {SECTIONS.map((s) => (
        <div key={s.id}>
          <SidebarHeading text={t(s.group)} />
          <Link className="kv-nav-row" to="/settings/$section" params={{ section: s.id }} aria-current={s.id === current ? "page" : undefined}>
            <Icon name={s.icon} />
            <span className="kv-nav-row__label">{t(s.label)}</span>
          </Link>
        </div>
      ))}
    </nav>
  );
}

function AiTools() {
  const signedIn = hasUser(useStore(sessionStore));
  return (
    <>
      <Section title={t("settings.ai.localTitle")} description={t("settings.ai.localDescription")}>
        <div className="kv-card kv-desk-box">
          <LocalMcpSetup />
        </div>
      </Section>
      {signedIn && (
        <Section title={t("settings.ai.syncedTitle")} description={t("settings.ai.syncedDescription")}>
          <Snippets snippets={remoteSnippets(remoteMcpUrl())} />
        </Section>
      )}
    </>
  );
}

export function DesktopSettings() {
  const { section } = useParams({ strict: false }) as { section?: string };
  const current: SectionId = section === "ai" ? "ai" : "app";
  useEffect(() => {
    document.title = t("settings.docTitle", { app: t("app.name") });
  }, []);
  return (
    <AppShell sidebar={<SectionsNav current={current} />}>
      <Page>
        <div data-page="settings" className="kv-desk-settings">
          <PageHeader
            title={t(current === "ai" ? "settings.section.ai" : "settings.section.app")}
            description={current === "ai" ? t("settings.ai.intro") : undefined}
          />
          {current === "ai" ? (
            <AiTools />
          ) : (
            <div className="kv-card kv-desk-box">
              <DesktopAppSettings />
            </div>
          )}
        </div>
      </Page>
    </AppShell>
  );
}
