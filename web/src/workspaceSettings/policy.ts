// The security policy form's choices: session lengths (with a saved length the list does not know),
// allowed apps in their order, and what AI tools may do.
import { t, type MessageKey } from "../lib/messages";
import type { SelectOption } from "../components/Select";
import type { Client, McpMode } from "./queries";

const SESSION_LENGTHS: readonly { hours: number; label: MessageKey }[] = [
  { hours: 0, label: "workspaceAdmin.policy.session.none" },
  { hours: 8, label: "workspaceAdmin.policy.session.8h" },
  { hours: 24, label: "workspaceAdmin.policy.session.1d" },
  { hours: 168, label: "workspaceAdmin.policy.session.7d" },
  { hours: 720, label: "workspaceAdmin.policy.session.30d" },
];

/** The session lengths offered; a saved length that is none of them comes last, in hours. */
export function sessionOptions(saved: number): SelectOption<string>[] {
  const options = SESSION_LENGTHS.map((s) => ({ value: String(s.hours), label: t(s.label) }));
  if (!SESSION_LENGTHS.some((s) => s.hours === saved)) {
    options.push({ value: String(saved), label: t("workspaceAdmin.policy.session.hours", { hours: saved }) });
  }
  return options;
}

export const CLIENT_LABELS: Readonly<Record<Client, MessageKey>> = {
  web: "workspaceAdmin.policy.client.web",
  desktop: "workspaceAdmin.policy.client.desktop",
  mobile: "workspaceAdmin.policy.client.mobile",
  api: "workspaceAdmin.policy.client.api",
};

export const MCP_LABELS: Readonly<Record<McpMode, MessageKey>> = {
  on: "workspaceAdmin.policy.mcp.on",
  read_only: "workspaceAdmin.policy.mcp.readOnly",
  off: "workspaceAdmin.policy.mcp.off",
};

/** Ticking an app adds it at the end of the list; unticking takes it out. */
export function withClient(clients: readonly Client[], client: Client, allowed: boolean): Client[] {
  const rest = clients.filter((c) => c !== client);
  return allowed ? [...rest, client] : rest;
}
