// The local vaults page's state: the lists it shows, the changes it makes, which row's sync chooser
// is open and the name typed for a new vault.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { vaultsQuery } from "../lib/queries";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import type { LocalVault } from "../platform/commands";
import {
  localVaultsQuery, localVaultsRootQuery, useCreateLocalVault, useForgetLocalVault, useLinkLocalVault, usePickLocalVault, useRevealLocalVaults,
} from "../lib/desktopQueries";
import { createServerVault } from "./serverVault";

/** The chooser's value for a server vault made for the folder. */
export const NEW_SERVER_VAULT = "new";

export function useLocalVaults() {
  const navigate = useNavigate();
  const signedIn = hasUser(useStore(sessionStore));
  const local = useQuery(localVaultsQuery);
  const account = useQuery({ ...vaultsQuery, enabled: signedIn });
  const root = useQuery(localVaultsRootQuery);
  const [chooser, setChooser] = useState<string | null>(null);
  const [name, setName] = useState("");

  const open = (vault: LocalVault) => void navigate({ to: "/local/$localId/$", params: { localId: vault.id, _splat: "" } });

  const create = useCreateLocalVault({
    onSuccess: (vault) => {
      setName("");
      open(vault);
    },
  });
  const pick = usePickLocalVault({ onSuccess: (vault) => vault && open(vault) });
  const remove = useForgetLocalVault();
  const link = useLinkLocalVault({ onSuccess: () => setChooser(null) });
  const reveal = useRevealLocalVaults();

  return {
    signedIn,
    local,
    accountVaults: signedIn ? account.data?.items : undefined,
    root: root.data,
    chooser,
    toggleChooser: (id: string) => setChooser((open) => (open === id ? null : id)),
    name,
    setName,
    /** Makes the vault with the name typed. */
    create: () => create.mutate(name),
    creating: create.isPending,
    pick,
    remove,
    /** Links the folder to the chosen account vault, or to a new one made for it. */
    link: (folder: LocalVault, choice: string) =>
      link.mutate({ id: folder.id, remote: async () => (choice === NEW_SERVER_VAULT ? createServerVault(folder.name) : choice) }),
    linking: link.isPending,
    reveal,
    /** The page's one alert: the first failure among its changes, then the list's own. */
    error: create.error ?? pick.error ?? remove.error ?? link.error ?? reveal.error ?? local.error,
  };
}

export type LocalVaultsModel = ReturnType<typeof useLocalVaults>;
