// The three uses of the list dialog: the quick switcher, the command palette and the template picker.
import { useCallback, useMemo } from "react";
import { t } from "../lib/messages";
import type { DialogState } from "./controller";
import { useVaultState, useWorkspace } from "./context";
import { Palette } from "./Palette";
import {
  chooseCommand, chooseInSwitcher, chooseTemplate, commandItems, switcherItems, switcherPaths, templateItems, templatePaths,
} from "./palettes";

export function QuickSwitcher() {
  const c = useWorkspace();
  const paths = useVaultState((s) => s.paths);
  // Hidden files are dropped once per change of the vault, not per key press.
  const shown = useMemo(() => switcherPaths(paths), [paths]);
  const items = useCallback((query: string) => switcherItems(shown, query, (p) => c.session.has(p)), [shown, c]);
  return (
    <Palette
      title={t("vaultUi.dialogs.switcherTitle")}
      placeholder={t("vaultUi.dialogs.switcherPlaceholder")}
      emptyText={t("vaultUi.dialogs.switcherEmpty")}
      items={items}
      onSelect={(item, query, keys) => chooseInSwitcher(c, item, query, keys)}
      onClose={() => c.closeDialog()}
    />
  );
}

export function CommandPalette() {
  const c = useWorkspace();
  const items = useCallback((query: string) => commandItems(c, query), [c]);
  return (
    <Palette
      title={t("vaultUi.dialogs.paletteTitle")}
      placeholder={t("vaultUi.dialogs.palettePlaceholder")}
      emptyText={t("vaultUi.dialogs.paletteEmpty")}
      items={items}
      onSelect={(item) => chooseCommand(c, item)}
      onClose={() => c.closeDialog()}
    />
  );
}

export function TemplatePicker({ dialog }: { dialog: Extract<DialogState, { kind: "template" }> }) {
  const c = useWorkspace();
  const paths = useVaultState((s) => s.paths);
  const templates = useMemo(() => templatePaths(paths, c.settings().templatesFolder), [paths, c]);
  const items = useCallback((query: string) => templateItems(templates, query), [templates]);
  return (
    <Palette
      title={t(dialog.mode === "new" ? "panels.templates.newTitle" : "vaultUi.dialogs.templateTitle")}
      placeholder={t("vaultUi.dialogs.templatePlaceholder")}
      emptyText={t("panels.templates.empty")}
      items={items}
      onSelect={(item) => chooseTemplate(c, dialog, item)}
      onClose={() => c.closeDialog()}
    />
  );
}
