// The foot of the vault sidebar: names the open vault and opens a menu of all the person's vaults,
// grouped by owner, to switch to another.
import { Fragment } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { Icon, Menu, MenuContent, MenuItem, MenuLabel, MenuRadioGroup, MenuRadioItem, MenuSeparator, MenuTrigger } from "@korvel/ui";
import { rowClass } from "../../components/frame";
import { localVaultsQuery } from "../../lib/desktopQueries";
import { t } from "../../lib/messages";
import { vaultsQuery, workspacesQuery } from "../../lib/queries";
import { hasUser, sessionStore } from "../../lib/session";
import { useStore } from "../../lib/store";
import { isDesktop } from "../../platform/platform";
import { selectedValue, switcherGroups, type CurrentVault } from "./switcherGroups";

export type VaultListRoute = "/local" | "/";

export function VaultSwitcher({ current, title, back }: { current: CurrentVault; title: string; back: VaultListRoute }) {
  const navigate = useNavigate();
  const signedIn = hasUser(useStore(sessionStore));
  // Lists that cannot load are left out; none is tried again from here.
  const vaults = useQuery({ ...vaultsQuery, enabled: signedIn, retry: false });
  const workspaces = useQuery({ ...workspacesQuery, enabled: signedIn, retry: false });
  const folders = useQuery({ ...localVaultsQuery, enabled: isDesktop, retry: false });
  const sources = { vaults: vaults.data?.items, workspaces: workspaces.data, folders: folders.data };
  const groups = switcherGroups(sources);
  const selected = selectedValue(current, sources);
  const name = title || t("panels.workspace.vault");

  const choose = (value: string) => {
    if (value === selected) return;
    if (value.startsWith("local:")) {
      void navigate({ to: "/local/$localId/$", params: { localId: value.slice("local:".length), _splat: "" } });
    } else {
      void navigate({ to: "/vault/$vaultId/$", params: { vaultId: value.slice("synced:".length), _splat: "" } });
    }
  };

  return (
    <Menu>
      <MenuTrigger asChild>
        <button type="button" className={rowClass(false) + " kv-switcher"} aria-label={t("panels.vaultSwitcher.label", { name })}>
          <Icon name="vault" />
          <span className="kv-nav-row__label">{name}</span>
          <Icon name="chevronDown" size={14} />
        </button>
      </MenuTrigger>
      <MenuContent side="top" className="kv-switcher__menu">
        <MenuRadioGroup value={selected} onValueChange={choose}>
          {groups.map((group, i) => (
            <Fragment key={group.key}>
              {i > 0 && <MenuSeparator />}
              {groups.length > 1 && <MenuLabel>{group.label}</MenuLabel>}
              {group.entries.map((entry) => (
                <MenuRadioItem key={entry.value} value={entry.value}>
                  {entry.name}
                </MenuRadioItem>
              ))}
            </Fragment>
          ))}
        </MenuRadioGroup>
        {groups.length > 0 && <MenuSeparator />}
        <MenuItem icon={<Icon name="vault" />} onSelect={() => void navigate({ to: back })}>
          {t("panels.vaultSwitcher.all")}
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}
