// Words of the workspace panels and dialogs.
export const panels = {
  "panels.dialog.close": "Close",
} as const;
