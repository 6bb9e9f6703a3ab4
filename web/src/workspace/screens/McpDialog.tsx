// The vault's "MCP (connect AI tools)" dialog around the desktop layer's set-up for one vault.
import { Dialog, DialogContent } from "@korvel/ui";
import { McpDialogBody } from "../../desktop/McpSetup";
import { t } from "../../lib/messages";
import { useWorkspace } from "../context";

export function McpDialog() {
  const c = useWorkspace();
  return (
    <Dialog open onOpenChange={(open) => !open && c.closeDialog()}>
      <DialogContent title={t("notices.command.mcp")} className="kv-mcp-dialog">
        <McpDialogBody vaultId={c.vaultId} remoteVaultId={c.session.remoteVaultId} onClose={() => c.closeDialog()} />
      </DialogContent>
    </Dialog>
  );
}
