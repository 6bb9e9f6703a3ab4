// The desktop program's cached data, one key and one fetch each, shared by every panel that shows it.
import { queryOptions } from "@tanstack/react-query";
import { cliPath, getAppSettings, listLocalVaults, localVaultsRoot, mcpStatus } from "../platform/commands";

export const MCP_STATUS_POLL_MS = 5_000;

export const appSettingsQuery = queryOptions({ queryKey: ["app-settings"], queryFn: getAppSettings });
export const localVaultsQuery = queryOptions({ queryKey: ["local-vaults"], queryFn: listLocalVaults });
export const localVaultsRootQuery = queryOptions({ queryKey: ["local-vaults-root"], queryFn: localVaultsRoot });
export const cliPathQuery = queryOptions({ queryKey: ["cli-path"], queryFn: cliPath, retry: false });
export const mcpStatusQuery = queryOptions({
  queryKey: ["mcp-status"],
  queryFn: mcpStatus,
  refetchInterval: MCP_STATUS_POLL_MS,
});
