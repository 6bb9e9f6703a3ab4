// The settings page: one section at a time, picked from the settings menu in the sidebar (or, on
// narrow screens, from a row of tabs), for the account and for this device.
import "../settings/settings.css";
import { useEffect } from "react";
import { useParams } from "@tanstack/react-router";
import { AppShell, Page, Section, SectionArt, SectionPageTitle } from "../components/frame";
import { DesktopAppSettings } from "../desktop/AppSettingsPanel";
import { t } from "../lib/messages";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import { IntegrationsSettings } from "../integrations/IntegrationsSettings";
import { isDesktop } from "../platform/platform";
import { AiTools } from "../desktop/AiTools";
import { Appearance } from "../settings/Appearance";
import { ConnectedApps } from "../settings/ConnectedApps";
import { Devices } from "../settings/Devices";
import { Hotkeys } from "../workspace/Hotkeys";
import { Notifications } from "./NotificationSettings";
import { SettingsBox } from "../components/boxes";
import { Profile } from "../settings/Profile";
import { openSection, visibleSections, type SectionId, type SettingsSection } from "../settings/sections";
import { Security } from "../settings/Security";
import { SectionTabs, SettingsNav } from "./SettingsNav";
import { YourData } from "../settings/YourData";
import { DriveSettings } from "../workspace/tools/DriveSettings";
import { ShopifyStores } from "../workspace/tools/ShopifyStores";

function SectionBody({ id }: { id: SectionId }) {
  switch (id) {
    case "profile":
      return <Profile />;
    case "security":
      return <Security />;
    case "devices":
      return <Devices />;
    case "notifications":
      return <Notifications />;
    case "apps":
      return <ConnectedApps />;
    case "drive":
      return (
        <Section title={t("drive.title")} description={t("drive.description")}>
          <SettingsBox>
            <DriveSettings />
          </SettingsBox>
        </Section>
      );
    case "integrations":
      return (
        <Section title={t("settings.section.integrations")} description={t("integrations.intro")}>
          <IntegrationsSettings stores={<ShopifyStores />} />
        </Section>
      );
    case "ai":
      return <AiTools />;
    case "app":
      return (
        <SettingsBox>
          <DesktopAppSettings />
        </SettingsBox>
      );
    case "appearance":
      return <Appearance />;
    case "hotkeys":
      return <Hotkeys />;
    case "data":
      return <YourData />;
  }
}

function SectionHeader({ section }: { section: SettingsSection }) {
  return (
    <header className="kv-settings__header">
      <SectionArt section={section.id} />
      <p className="kv-settings__group">{t(section.group)}</p>
      <h1 className="kv-page-header__title">{t(section.label)}</h1>
    </header>
  );
}

export function SettingsPage() {
  const { section } = useParams({ strict: false });
  const session = useStore(sessionStore);
  useEffect(() => {
    document.title = t("settings.docTitle", { app: t("app.name") });
  }, []);
  if (session.status === "loading") return null;
  const signedIn = hasUser(session);
  // On the web the route has already sent a signed-out visitor to sign in.
  if (!isDesktop && !signedIn) return null;
  const open = openSection(section, signedIn);
  const title = t(open.label);
  return (
    <AppShell sidebar={<SettingsNav current={open.id} />}>
      <Page wide={open.id === "integrations"}>
        <div className="kv-settings" data-page="settings" data-wide={open.id === "integrations" || undefined}>
          <SectionTabs shown={visibleSections(signedIn)} current={open.id} />
          <SectionHeader section={open} />
          <SectionPageTitle.Provider value={title}>
            <div className="kv-settings__body">
              <SectionBody key={open.id} id={open.id} />
            </div>
          </SectionPageTitle.Provider>
        </div>
      </Page>
    </AppShell>
  );
}
