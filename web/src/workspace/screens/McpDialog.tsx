// The vault's "MCP (connect AI tools)" dialog around the set-up the page hands in: the set-up is the
// desktop layer's, which the workspace does not import.
import { createContext, useContext, type ComponentType } from "react";
import { Dialog, DialogContent } from "@korvel/ui";
import { t } from "../../lib/messages";
import { useWorkspace } from "../context";

/** What the set-up of one vault's MCP access is given. */
export interface McpSetupProps {
  vaultId: string;
  remoteVaultId: string | null;
  onClose: () => void;
}

export const McpSetupContext = createContext<ComponentType<McpSetupProps> | null>(null);

export function McpDialog() {
  const c = useWorkspace();
  const Setup = useContext(McpSetupContext);
  return (
    <Dialog open onOpenChange={(open) => !open && c.closeDialog()}>
      <DialogContent title={t("notices.command.mcp")} className="kv-mcp-dialog">
        {Setup && <Setup vaultId={c.vaultId} remoteVaultId={c.session.remoteVaultId} onClose={() => c.closeDialog()} />}
      </DialogContent>
    </Dialog>
  );
}
