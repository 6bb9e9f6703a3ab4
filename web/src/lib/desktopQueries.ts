// The desktop program's cached data, one key and one fetch each, shared by every panel that shows it;
// and beside them the changes to the same data, each a hook that owns the entries it makes stale.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import {
  cliPath, createLocalVault, forgetLocalVault, getAppSettings, linkLocalVault, listLocalVaults, localVaultsRoot, mcpNewToken, mcpStatus,
  pickLocalVault, revealLocalVaults, setAppSettings, type AppSettings, type LocalVault,
} from "../platform/commands";
import { updateInstallForm } from "../platform/shell";
import { useChange, vaultsQuery, type AfterChange } from "./queries";

export const MCP_STATUS_POLL_MS = 5_000;
export const SETTINGS_NOT_LOADED = "settings are not loaded";

export const appSettingsQuery = queryOptions({ queryKey: ["app-settings"], queryFn: getAppSettings });
export const localVaultsQuery = queryOptions({ queryKey: ["local-vaults"], queryFn: listLocalVaults });
export const localVaultsRootQuery = queryOptions({ queryKey: ["local-vaults-root"], queryFn: localVaultsRoot });
// Whether this copy installs its updates does not change while it runs.
export const updateInstallFormQuery = queryOptions({
  queryKey: ["update-install-form"],
  queryFn: updateInstallForm,
  staleTime: Infinity,
  retry: false,
});
export const cliPathQuery = queryOptions({ queryKey: ["cli-path"], queryFn: cliPath, retry: false });
export const mcpStatusQuery = queryOptions({
  queryKey: ["mcp-status"],
  queryFn: mcpStatus,
  refetchInterval: MCP_STATUS_POLL_MS,
});

/**
 * Saves a change to the program's settings, made by `apply` over the ones last read (after `first`,
 * such as asking the system for a permission). The cache then holds what the program saved, and the
 * MCP service's status is read again, since the program starts or stops the service by its settings.
 */
export function useSaveAppSettings<V>(apply: (loaded: AppSettings, value: V) => AppSettings, first?: (value: V) => Promise<unknown>) {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (value: V) => {
      await first?.(value);
      const loaded = client.getQueryData(appSettingsQuery.queryKey);
      if (!loaded) throw SETTINGS_NOT_LOADED;
      return setAppSettings(apply(loaded, value));
    },
    onSuccess: (saved) => {
      client.setQueryData(appSettingsQuery.queryKey, saved);
      void client.invalidateQueries({ queryKey: mcpStatusQuery.queryKey });
    },
  });
}

/** Makes a new MCP token; the status the program answers holds it. */
export function useNewMcpToken() {
  const client = useQueryClient();
  return useChange({
    mutationFn: mcpNewToken,
    onSuccess: (status) => {
      client.setQueryData(mcpStatusQuery.queryKey, status);
    },
  });
}

const refreshLocalVaults = (client: ReturnType<typeof useQueryClient>) => client.invalidateQueries({ queryKey: localVaultsQuery.queryKey });

/** Makes a vault folder in the program's vaults folder; the list holds it before the screen goes on. */
export function useCreateLocalVault(screen?: AfterChange<LocalVault, string>) {
  const client = useQueryClient();
  return useChange({ mutationFn: createLocalVault, onSuccess: () => refreshLocalVaults(client) }, screen);
}

/** Adds a folder the person picks; nothing when they cancel. */
export function usePickLocalVault(screen?: AfterChange<LocalVault | null, void>) {
  const client = useQueryClient();
  return useChange({ mutationFn: pickLocalVault, onSuccess: () => refreshLocalVaults(client) }, screen);
}

/** Takes a folder from elsewhere out of the list; the folder stays where it is. */
export function useForgetLocalVault() {
  const client = useQueryClient();
  return useChange({ mutationFn: forgetLocalVault, onSuccess: () => refreshLocalVaults(client) });
}

/** Links a folder to an account vault, which `remote` names (making it first where the folder gets a new one). */
export function useLinkLocalVault(screen?: AfterChange<LocalVault, { id: string; remote: () => Promise<string> }>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async ({ id, remote }: { id: string; remote: () => Promise<string> }) => linkLocalVault(id, await remote()),
      onSuccess: () => Promise.all([refreshLocalVaults(client), client.invalidateQueries({ queryKey: vaultsQuery.queryKey })]),
    },
    screen,
  );
}

/** Shows the program's vaults folder in the file manager. */
export const useRevealLocalVaults = () => useChange({ mutationFn: revealLocalVaults });
