// The desktop program's own settings: tray icon, keep running, open at login, update checks.
import { useQuery } from "@tanstack/react-query";
import { Button, Switch } from "@korvel/ui";
import { t, type MessageKey } from "../lib/messages";
import type { AppSettings } from "../platform/commands";
import { desktopSystem } from "../platform/platform";
import { Failure } from "../components/boxes";
import { Hint } from "./parts";
import { appSettingsQuery, updateInstallFormQuery, useSaveAppSettings } from "../lib/desktopQueries";
import { checkForUpdates } from "./updates";

type Field = "trayIcon" | "keepRunning" | "openAtLogin" | "autoUpdate";

interface SwitchRow {
  field: Field;
  label: MessageKey;
  hint: MessageKey;
}

function rows(installs: boolean): SwitchRow[] {
  // Where this copy cannot install its updates, the words say what it does instead.
  const linux = desktopSystem() === "linux";
  return [
    { field: "trayIcon", label: "settings.app.trayIcon", hint: linux ? "settings.app.trayIconHintLinux" : "settings.app.trayIconHint" },
    { field: "keepRunning", label: "settings.app.keepRunning", hint: linux ? "settings.app.keepRunningHintLinux" : "settings.app.keepRunningHint" },
    { field: "openAtLogin", label: "settings.app.openAtLogin", hint: "settings.app.openAtLoginHint" },
    {
      field: "autoUpdate",
      label: installs ? "settings.app.autoUpdate" : "settings.app.autoUpdateNotInstalled",
      hint: installs ? "settings.app.autoUpdateHint" : "settings.app.autoUpdateHintNotInstalled",
    },
  ];
}

export function DesktopAppSettings() {
  const settings = useQuery(appSettingsQuery);
  // Until the shell has said, the words promise nothing.
  const installs = useQuery(updateInstallFormQuery).data?.canInstall ?? false;
  const save = useSaveAppSettings((loaded, next: Partial<AppSettings>) => ({ ...loaded, ...next }));
  if (!settings.data) return <Failure error={settings.error} />;
  const current = settings.data;
  return (
    <div className="kv-desk-panel">
      <Failure error={save.error} />
      {rows(installs).map(({ field, label, hint }) => (
        <div key={field} className="kv-desk-setting">
          <Switch label={t(label)} checked={current[field]} onCheckedChange={(on) => save.mutate({ [field]: on })} />
          <Hint>{t(hint)}</Hint>
        </div>
      ))}
      <Button variant="secondary" onClick={() => void checkForUpdates(true)}>
        {t("settings.app.checkNow")}
      </Button>
    </div>
  );
}
