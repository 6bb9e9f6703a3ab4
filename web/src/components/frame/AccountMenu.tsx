import { useNavigate } from "@tanstack/react-router";
import {
  Avatar, Icon, Menu, MenuContent, MenuItem, MenuLabel, MenuRadioGroup, MenuRadioItem, MenuSeparator, MenuTrigger,
  type ThemePreference,
} from "@korvel/ui";
import { avatarSrc } from "../../lib/api";
import { t } from "../../lib/messages";
import { preferences, setPreference } from "../../lib/preferences";
import { logout, type User } from "../../lib/session";
import { useStore } from "../../lib/store";

/** The account's name; else the part of its e-mail before the at sign; else the whole e-mail. */
export function displayName(user: Pick<User, "name" | "email">): string {
  const name = (user.name ?? "").trim();
  if (name) return name;
  const local = user.email.split("@")[0] ?? "";
  return local || user.email;
}

const THEMES: { value: ThemePreference; label: () => string }[] = [
  { value: "system", label: () => t("settings.appearance.themeSystem") },
  { value: "light", label: () => t("settings.appearance.themeLight") },
  { value: "dark", label: () => t("settings.appearance.themeDark") },
];

function isTheme(value: string): value is ThemePreference {
  return THEMES.some((theme) => theme.value === value);
}

export function AccountMenu({ user }: { user: User }) {
  const navigate = useNavigate();
  const { theme } = useStore(preferences);
  const name = displayName(user);
  return (
    <Menu>
      <MenuTrigger className="kv-account" aria-label={t("shell.account", { email: user.email })}>
        <Avatar name={name} size={22} src={avatarSrc(user.avatar_url)} />
        <span className="kv-account__name">{name}</span>
        <Icon name="chevronDown" size={14} />
      </MenuTrigger>
      <MenuContent>
        <MenuLabel>{user.email}</MenuLabel>
        <MenuItem icon={<Icon name="settings" />} onSelect={() => void navigate({ to: "/settings" })}>
          {t("shell.settings")}
        </MenuItem>
        <MenuSeparator />
        <MenuLabel>{t("shell.theme")}</MenuLabel>
        <MenuRadioGroup value={theme} onValueChange={(value) => isTheme(value) && setPreference("theme", value)}>
          {THEMES.map((option) => (
            <MenuRadioItem key={option.value} value={option.value}>
              {option.label()}
            </MenuRadioItem>
          ))}
        </MenuRadioGroup>
        <MenuSeparator />
        <MenuItem icon={<Icon name="logout" />} onSelect={() => void logout()}>
          {t("shell.signOut")}
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}
