// The local vaults page's state: the lists it shows, the changes it makes, which row's sync chooser
// is open and the name typed for a new vault.
import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { vaultsQuery } from "../lib/queries";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import {
  createLocalVault, forgetLocalVault, linkLocalVault, pickLocalVault, revealLocalVaults, type LocalVault,
} from "../platform/commands";
import { localVaultsQuery, localVaultsRootQuery } from "../lib/desktopQueries";
import { createServerVault } from "./serverVault";

/** The chooser's value for a server vault made for the folder. */
export const NEW_SERVER_VAULT = "new";

export function useLocalVaults() {
  const client = useQueryClient();
  const navigate = useNavigate();
  const signedIn = hasUser(useStore(sessionStore));
  const local = useQuery(localVaultsQuery);
  const account = useQuery({ ...vaultsQuery, enabled: signedIn });
  const root = useQuery(localVaultsRootQuery);
  const [chooser, setChooser] = useState<string | null>(null);
  const [name, setName] = useState("");

  const stale = (...keys: string[]) => {
    for (const key of keys) void client.invalidateQueries({ queryKey: [key] });
  };
  const open = (vault: LocalVault) => void navigate({ to: "/local/$localId/$", params: { localId: vault.id, _splat: "" } });

  const create = useMutation({
    mutationFn: () => createLocalVault(name),
    onSuccess: (vault) => {
      setName("");
      stale("local-vaults");
      open(vault);
    },
  });
  const pick = useMutation({
    mutationFn: pickLocalVault,
    onSuccess: (vault) => {
      stale("local-vaults");
      if (vault) open(vault);
    },
  });
  const remove = useMutation({ mutationFn: forgetLocalVault, onSuccess: () => stale("local-vaults") });
  const link = useMutation({
    mutationFn: async ({ folder, choice }: { folder: LocalVault; choice: string }) =>
      linkLocalVault(folder.id, choice === NEW_SERVER_VAULT ? await createServerVault(folder.name) : choice),
    onSuccess: () => {
      setChooser(null);
      stale("local-vaults", "vaults");
    },
  });
  const reveal = useMutation({ mutationFn: revealLocalVaults });

  return {
    signedIn,
    local,
    accountVaults: signedIn ? account.data?.items : undefined,
    root: root.data,
    chooser,
    toggleChooser: (id: string) => setChooser((open) => (open === id ? null : id)),
    name,
    setName,
    create,
    pick,
    remove,
    link,
    reveal,
    /** The page's one alert: the first failure among its changes, then the list's own. */
    error: create.error ?? pick.error ?? remove.error ?? link.error ?? reveal.error ?? local.error,
  };
}

export type LocalVaultsModel = ReturnType<typeof useLocalVaults>;
