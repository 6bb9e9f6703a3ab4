// The about window: version and build, an update check, the product's web pages, and the system
// details support asks for. It never touches the account or the vaults.
import { useEffect, useState } from "react";
import { Button, Spinner } from "@korvel/ui";
import { CopyButton, useCopied } from "../components/copy";
import { Logo } from "../components/frame/Logo";
import { WindowDragStrip } from "../components/WindowDragStrip";
import { t, type MessageKey } from "../lib/messages";
import { aboutInfo, type AboutInfo } from "../platform/commands";
import { listen } from "../platform/bridge";
import {
  UPDATE_PROGRESS_EVENT,
  checkUpdate,
  downloadAndInstall,
  openUrl,
  restartApp,
  type UpdateProgress,
} from "../platform/shell";
import { downloadUrl, siteUrl } from "../lib/config";
import { installsUpdates } from "./updates";
import "./desktop.css";
import { errorMessage } from "../lib/api";

const LINKS: [MessageKey, string][] = [
  ["about.website", "/"],
  ["about.help", "/help"],
  ["about.whatsNew", "/changelog"],
  ["about.security", "/security"],
  ["about.privacy", "/privacy"],
  ["about.terms", "/terms"],
];

/** The lines support asks for, empty ones left out. */
export function systemDetails(info: AboutInfo): string {
  return [
    `${t("app.name")} ${info.version} (${info.build})`,
    `${info.os} ${info.osVersion} (${info.arch})`.replace("  ", " "),
    info.webview ? `WebView ${info.webview}` : "",
  ]
    .filter((line) => line !== "")
    .join("\n");
}

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "available"; version: string; installs: boolean }
  | { kind: "installing"; progress: number | null }
  | { kind: "failed"; error: string };

/** The update area's state and its two actions; the about window checks whatever the settings say. */
function useUpdate() {
  const [state, setState] = useState<UpdateState>({ kind: "idle" });
  const check = async () => {
    setState({ kind: "checking" });
    try {
      const update = await checkUpdate();
      setState(update ? { kind: "available", version: update.version, installs: await installsUpdates() } : { kind: "current" });
    } catch (error) {
      setState({ kind: "failed", error: errorMessage(error) });
    }
  };
  const install = async (installs: boolean) => {
    if (!installs) {
      await openUrl(downloadUrl()).catch((error: unknown) => setState({ kind: "failed", error: errorMessage(error) }));
      return;
    }
    setState({ kind: "installing", progress: null });
    // The download reports how far it is; the bar shows it while the state is still installing.
    const stop = listen<UpdateProgress>(UPDATE_PROGRESS_EVENT, ({ received, total }) => {
      if (total > 0) setState((s) => (s.kind === "installing" ? { kind: "installing", progress: received / total } : s));
    });
    try {
      await downloadAndInstall();
      await restartApp();
    } catch (error) {
      setState({ kind: "failed", error: errorMessage(error) });
    } finally {
      stop();
    }
  };
  return { state, check, install };
}

function UpdateArea() {
  const { state, check, install } = useUpdate();
  const again = (
    <Button variant="link" onClick={() => void check()}>
      {t("about.checkAgain")}
    </Button>
  );
  let body;
  switch (state.kind) {
    case "idle":
      body = <Button variant="secondary" onClick={() => void check()}>{t("about.checkUpdates")}</Button>;
      break;
    case "checking":
      body = <span className="kv-about__busy"><Spinner size="sm" /> {t("about.checking")}</span>;
      break;
    case "current":
      body = <>{t("about.upToDate")} {again}</>;
      break;
    case "available":
      body = (
        <>
          <span>{t("about.available", { version: state.version })}</span>
          {!state.installs && <span className="kv-desk-hint">{t("about.noInstallHere")}</span>}
          <Button onClick={() => void install(state.installs)}>{state.installs ? t("about.install") : t("about.download")}</Button>
        </>
      );
      break;
    case "installing":
      body = (
        <>
          <span className="kv-about__busy"><Spinner size="sm" /> {t("about.installing")}</span>
          {state.progress !== null && <progress aria-label={t("about.installing")} max={1} value={state.progress} />}
        </>
      );
      break;
    case "failed":
      body = <>{t("about.failed", { error: state.error })} {again}</>;
  }
  return (
    <div className="kv-about__update" aria-live="polite">
      {body}
    </div>
  );
}

function SiteLinks() {
  return (
    <nav className="kv-about__links" aria-label={t("about.links")}>
      {LINKS.map(([key, path]) => {
        const href = siteUrl() + (path === "/" ? "" : path);
        return (
          <a key={key} className="kv-link" href={href}
            onClick={(e) => {
              e.preventDefault();
              void openUrl(href).catch(() => undefined);
            }}>
            {t(key)}
          </a>
        );
      })}
    </nav>
  );
}

function Details({ info }: { info: AboutInfo | undefined }) {
  const details = info ? systemDetails(info) : "";
  const [copied, copy] = useCopied<"details">();
  return (
    <div className="kv-about__details">
      <pre className="kv-about__box">{details}</pre>
      <CopyButton
        words={{ copy: "about.copyDetails", copied: "about.copied" }}
        size="md"
        copied={copied === "details"}
        disabled={details === ""}
        onCopy={() => copy("details", details)}
      />
    </div>
  );
}

export function AboutPage() {
  const [info, setInfo] = useState<AboutInfo>();
  useEffect(() => {
    document.title = t("about.title");
    // about_info never fails; a refusal (another window) leaves the lines blank.
    void aboutInfo().then(setInfo, () => undefined);
  }, []);
  return (
    <main className="kv-about" data-page="about">
      <WindowDragStrip />
      <img className="kv-about__icon" src={`${import.meta.env.BASE_URL}favicon.svg`} alt="" width={64} height={64} />
      <h1 className="kv-about__name">
        <Logo height={26} />
      </h1>
      <p className="kv-about__tagline">{t("about.tagline")}</p>
      <p className="kv-about__version">{info ? t("about.version", { version: info.version, build: info.build }) : "\u00a0"}</p>
      <UpdateArea />
      <SiteLinks />
      <Details info={info} />
      <p className="kv-about__notice">
        © {new Date().getFullYear()} {t("app.name")}
      </p>
    </main>
  );
}
