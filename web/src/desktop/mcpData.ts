// The local MCP panels' data: settings, status, vaults and the companion's path from the shared
// cache, and the two changes they make (save the MCP settings, make a new token).
import { useQuery } from "@tanstack/react-query";
import type { McpSettings } from "../platform/commands";
import {
  appSettingsQuery, cliPathQuery, localVaultsQuery, localVaultsRootQuery, mcpStatusQuery, useNewMcpToken, useSaveAppSettings,
} from "../lib/desktopQueries";

export function useMcpData() {
  const settings = useQuery(appSettingsQuery);
  const status = useQuery(mcpStatusQuery);
  const vaults = useQuery(localVaultsQuery);
  const cli = useQuery(cliPathQuery);
  const root = useQuery(localVaultsRootQuery);

  const save = useSaveAppSettings((loaded, mcp: McpSettings) => ({ ...loaded, mcp }));
  const newToken = useNewMcpToken();

  /** The panel's one alert: the save error, else the new-token error, else the server's own while it is on. */
  const alert =
    save.error ?? newToken.error ?? (settings.data?.mcp.enabled && status.data?.error ? status.data.error : null);

  return { settings, status, vaults, cli, root, save, newToken, alert };
}

export type McpData = ReturnType<typeof useMcpData>;
