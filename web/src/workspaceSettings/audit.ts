// The audit log's filters (each a prefix of the action name) and its exports: the file's request and
// the name it is saved under.
import type { MessageKey } from "../lib/messages";

export const AUDIT_FILTERS: readonly { prefix: string; label: MessageKey }[] = [
  { prefix: "", label: "workspaceAdmin.audit.filter.all" },
  { prefix: "member.", label: "workspaceAdmin.audit.filter.members" },
  { prefix: "vault.", label: "workspaceAdmin.audit.filter.vaults" },
  { prefix: "group.", label: "workspaceAdmin.audit.filter.groups" },
  { prefix: "domain.", label: "workspaceAdmin.audit.filter.domains" },
  { prefix: "workspace.", label: "workspaceAdmin.audit.filter.workspace" },
  { prefix: "audit.", label: "workspaceAdmin.audit.filter.audit" },
];

export type ExportFormat = "csv" | "json";

/** The export's address for a filter ("" for everything). */
export function exportPath(workspaceId: string, format: ExportFormat, action: string): string {
  const query = new URLSearchParams({ format });
  if (action) query.set("action", action);
  return `/v1/workspaces/${encodeURIComponent(workspaceId)}/audit/export?${query}`;
}

/** The JSON export is one event per line, so its file says JSON lines. */
export function exportName(slug: string, format: ExportFormat): string {
  return `${slug}-audit.${format === "csv" ? "csv" : "jsonl"}`;
}

/** Streaming goes to an https endpoint only; the check is on the text as typed. */
export const isStreamEndpoint = (typed: string): boolean => typed.startsWith("https://");
