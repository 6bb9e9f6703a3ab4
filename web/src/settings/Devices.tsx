// The devices section: where the account is signed in, with signing out one device or all others.
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { Button } from "@korvel/ui";
import { Section } from "../components/frame";
import { formatDateTime, isMessageKey, t } from "../lib/messages";
import { forgetSession } from "../lib/session";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import { devicesQuery, useSignOutDevice, useSignOutOtherDevices, type Device } from "./queries";

function platformName(platform: string): string {
  const key = `settings.platform.${platform}`;
  return t(isMessageKey(key) ? key : "settings.platform.other");
}

export function deviceName(device: Device): string {
  return device.name.trim() || platformName(device.platform);
}

function detail(device: Device): string {
  const values = { platform: platformName(device.platform), when: formatDateTime(device.last_seen_at) };
  return device.app_version
    ? t("settings.devices.metaWithVersion", { ...values, version: device.app_version })
    : t("settings.devices.meta", values);
}

function DeviceRow({ device, busy, onSignOut }: { device: Device; busy: boolean; onSignOut: () => void }) {
  const name = deviceName(device);
  return (
    <li className="kv-settings-item">
      <div className="kv-settings-item__text">
        <div className="kv-settings-item__title">
          {name}
          {device.current && <span className="kv-settings-badge">{t("settings.devices.thisDevice")}</span>}
        </div>
        <div className="kv-settings-item__meta">{detail(device)}</div>
      </div>
      <Button variant="secondary" size="sm" loading={busy} aria-label={t("settings.devices.signOutDevice", { name })} onClick={onSignOut}>
        {t("settings.devices.signOut")}
      </Button>
    </li>
  );
}

export function Devices() {
  const navigate = useNavigate();
  const devices = useQuery(devicesQuery);
  const signOut = useSignOutDevice({
    onSuccess: (device) => {
      if (!device.current) return;
      // The server ended this device's session; end it here too, or the page would carry on with a
      // sign-in that no longer works. Local copies with unsynced edits stay for the next sign-in.
      forgetSession();
      void navigate({ to: "/login" });
    },
  });
  const signOutOthers = useSignOutOtherDevices();
  const list = devices.data;
  return (
    <Section title={t("settings.section.devices")} description={t("settings.devices.description")}>
      <Failure error={firstFailure(signOut.error, signOutOthers.error, devices.error)} />
      {list && (
        <SettingsBox>
          <ul className="kv-settings-list" aria-label={t("settings.devices.list")}>
            {list.map((device) => (
              <DeviceRow
                key={device.id}
                device={device}
                busy={signOut.isPending && signOut.variables?.id === device.id}
                onSignOut={() => signOut.mutate(device)}
              />
            ))}
          </ul>
        </SettingsBox>
      )}
      {list && list.length > 1 && (
        <Button variant="danger" className="kv-settings-wide" loading={signOutOthers.isPending} onClick={() => signOutOthers.mutate()}>
          {t("settings.devices.signOutOthers")}
        </Button>
      )}
    </Section>
  );
}
