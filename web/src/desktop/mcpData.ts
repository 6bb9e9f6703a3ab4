// The local MCP panels' data: settings, status, vaults and the companion's path from the shared
// cache, and the two changes they make (save the MCP settings, make a new token).
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { mcpNewToken, setAppSettings, type McpSettings } from "../platform/commands";
import { appSettingsQuery, cliPathQuery, localVaultsQuery, localVaultsRootQuery, mcpStatusQuery } from "../lib/desktopQueries";

export const SETTINGS_NOT_LOADED = "settings are not loaded";

export function useMcpData() {
  const client = useQueryClient();
  const settings = useQuery(appSettingsQuery);
  const status = useQuery(mcpStatusQuery);
  const vaults = useQuery(localVaultsQuery);
  const cli = useQuery(cliPathQuery);
  const root = useQuery(localVaultsRootQuery);

  const save = useMutation({
    mutationFn: async (mcp: McpSettings) => {
      const loaded = client.getQueryData(appSettingsQuery.queryKey);
      if (!loaded) throw SETTINGS_NOT_LOADED;
      return setAppSettings({ ...loaded, mcp });
    },
    onSuccess: (saved) => {
      client.setQueryData(appSettingsQuery.queryKey, saved);
      void client.invalidateQueries({ queryKey: mcpStatusQuery.queryKey });
    },
  });

  const newToken = useMutation({
    mutationFn: mcpNewToken,
    onSuccess: (status) => client.setQueryData(mcpStatusQuery.queryKey, status),
  });

  /** The panel's one alert: the save error, else the new-token error, else the server's own while it is on. */
  const alert =
    save.error ?? newToken.error ?? (settings.data?.mcp.enabled && status.data?.error ? status.data.error : null);

  return { settings, status, vaults, cli, root, save, newToken, alert };
}

export type McpData = ReturnType<typeof useMcpData>;
