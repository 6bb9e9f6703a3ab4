// The notifications section: which notifications also reach the person by e-mail (saved on the
// account) and, in the desktop program, which also show as system notifications on this computer
// (saved in the program's own settings, which its notifier reads).
import { useQuery } from "@tanstack/react-query";
import { Switch } from "@korvel/ui";
import { Group, Row, Section } from "../components/frame";
import { allowNotifications } from "../desktop/notifications";
import { appSettingsQuery, useSaveAppSettings } from "../lib/desktopQueries";
import { t } from "../lib/messages";
import { isDesktop } from "../platform/platform";
import { Failure, firstFailure } from "../components/boxes";
import {
  NOTIFICATION_KINDS, notificationSettingsQuery, useSaveNotificationSettings, type NotificationKind, type NotificationSettings,
} from "../settings/queries";

/** The record with one e-mail flag changed; every other member as it was read. */
export function withEmail(settings: NotificationSettings, kind: NotificationKind, on: boolean): NotificationSettings {
  return { ...settings, email: { ...settings.email, [kind]: on } };
}

/** E-mail flags save at once and show the change before the server answers; a failure puts it back. */
function useEmailSettings() {
  const settings = useQuery(notificationSettingsQuery);
  const save = useSaveNotificationSettings();
  return { settings, save };
}

/** The desktop program's flags: a switch shows the state the program saved. */
function useDesktopSettings() {
  const settings = useQuery({ ...appSettingsQuery, enabled: isDesktop });
  const save = useSaveAppSettings(
    (loaded, { kind, on }: { kind: NotificationKind; on: boolean }) => ({ ...loaded, notifications: { ...loaded.notifications, [kind]: on } }),
    // Showing needs the system's permission; whatever it answers, the choice is saved.
    ({ on }) => (on ? allowNotifications().catch(() => false) : Promise.resolve()),
  );
  return { settings, save };
}

export function Notifications() {
  const email = useEmailSettings();
  const desktop = useDesktopSettings();
  const record = email.settings.data;
  const desktopFlags = desktop.settings.data?.notifications;
  return (
    <Section
      title={t("settings.section.notifications")}
      description={t(isDesktop ? "settings.notifications.descriptionDesktop" : "settings.notifications.description")}
    >
      <Failure error={firstFailure(email.save.error, email.settings.error, desktop.save.error, desktop.settings.error)} />
      {record && (
        <Group label={t("settings.section.notifications")}>
          <div className="kv-settings-columns" aria-hidden="true">
            <span>{t("settings.notifications.email")}</span>
            {desktopFlags && <span>{t("settings.notifications.desktop")}</span>}
          </div>
          {NOTIFICATION_KINDS.map((kind) => {
            const label = t(`settings.notifications.${kind}`);
            return (
              <Row
                key={kind}
                label={label}
                description={t(`settings.notifications.${kind}Hint`)}
                control={
                  <div className="kv-settings-switches">
                    <Switch
                      hideLabel
                      label={t("settings.notifications.emailFor", { kind: label })}
                      checked={record.email[kind]}
                      onCheckedChange={(on) => email.save.mutate(withEmail(record, kind, on))}
                    />
                    {desktopFlags && (
                      <Switch
                        hideLabel
                        label={t("settings.notifications.desktopFor", { kind: label })}
                        checked={desktopFlags[kind]}
                        onCheckedChange={(on) => desktop.save.mutate({ kind, on })}
                      />
                    )}
                  </div>
                }
              />
            );
          })}
        </Group>
      )}
    </Section>
  );
}
