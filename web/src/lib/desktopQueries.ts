// The desktop program's cached data, one key and one fetch each, shared by every panel that shows it.
import { queryOptions } from "@tanstack/react-query";
import { cliPath, getAppSettings, listLocalVaults, localVaultsRoot, mcpStatus } from "../platform/commands";
import { updateInstallForm } from "../platform/shell";

export const MCP_STATUS_POLL_MS = 5_000;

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
