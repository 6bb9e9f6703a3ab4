// The rules of the local MCP panel: ports, addresses and which vaults are shared.
import type { McpSettings, McpStatus } from "../platform/commands";

export const LOOPBACK = "http://127.0.0.1";

/** A port the panel may save: a whole number from 1024 to 65535. */
export function isValidPort(text: string): boolean {
  if (!/^\d+$/.test(text)) return false;
  const port = Number(text);
  return port >= 1024 && port <= 65535;
}

/** What a port field keeps of typed text: digits only, at most five. */
export function portDigits(text: string): string {
  return text.replace(/\D/g, "").slice(0, 5);
}

/** The address that serves every shared vault. */
export const serverAddress = (port: number) => `${LOOPBACK}:${port}/mcp`;

/** The address that serves one vault alone: its own port once it has one, else its path on the main port. */
export function vaultAddress(status: McpStatus, vaultId: string): string {
  const own = status.vaultPorts[vaultId];
  return own !== undefined ? serverAddress(own) : `${LOOPBACK}:${status.port}/v/${vaultId}/mcp`;
}

/** Settings with one vault shared or not; sharing a vault turns the server on. */
export function shareVault(mcp: McpSettings, vaultId: string, on: boolean): McpSettings {
  const excludedVaults = mcp.excludedVaults.filter((id) => id !== vaultId);
  return on ? { ...mcp, enabled: true, excludedVaults } : { ...mcp, excludedVaults: [...excludedVaults, vaultId] };
}

/** A hidden token shows its first nine characters, then 24 dots. */
export function maskToken(token: string): string {
  return token.slice(0, 9) + "•".repeat(24);
}
