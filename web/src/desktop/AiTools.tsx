// The "AI tools" section: how AI assistants reach the vaults over MCP, through the desktop program's
// local server (its set-up panel there) and, signed in, through the product's server.
import { Section } from "../components/frame";
import { downloadUrl, remoteMcpUrl, siteUrl } from "../lib/config";
import { LocalMcpSetup } from "./McpSetup";
import { Snippets } from "./parts";
import { remoteSnippets } from "./snippets";
import { t } from "../lib/messages";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import { isDesktop } from "../platform/platform";
import { SettingsBox } from "../components/boxes";

/** The product's guide to setting up AI tools, and what they may do. */
const mcpGuideUrl = () => siteUrl() + "/docs/mcp";

function OutsideLink({ href, children }: { href: string; children: string }) {
  return (
    <a className="kv-link" href={href} target="_blank" rel="noreferrer">
      {children}
    </a>
  );
}

export function AiTools() {
  const signedIn = hasUser(useStore(sessionStore));
  return (
    <>
      <p className="kv-settings-intro">
        {t("settings.ai.intro")} <OutsideLink href={mcpGuideUrl()}>{t("settings.ai.guide")}</OutsideLink>
      </p>
      <Section title={t("settings.ai.localTitle")} description={t("settings.ai.localDescription")}>
        <SettingsBox>
          {isDesktop ? (
            <LocalMcpSetup />
          ) : (
            <p className="kv-settings-text">
              {t("settings.ai.localInDesktop")} <OutsideLink href={downloadUrl()}>{t("settings.ai.getDesktop")}</OutsideLink>
            </p>
          )}
        </SettingsBox>
      </Section>
      {signedIn && (
        <Section title={t("settings.ai.syncedTitle")} description={t("settings.ai.syncedDescription")}>
          <Snippets snippets={remoteSnippets(remoteMcpUrl())} />
        </Section>
      )}
    </>
  );
}
