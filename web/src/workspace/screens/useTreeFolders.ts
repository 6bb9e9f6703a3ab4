// Which folders of the file tree are open: every folder above the active file opens, the others
// keep what the person chose.
import { useCallback, useEffect, useState } from "react";
import { ancestors } from "./fileTreeModel";

export function useTreeFolders(activeFile: string | null) {
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set(activeFile ? ancestors(activeFile) : []));

  useEffect(() => {
    if (!activeFile) return;
    setOpen((o) => {
      const up = ancestors(activeFile).filter((f) => !o.has(f));
      return up.length === 0 ? o : new Set([...o, ...up]);
    });
  }, [activeFile]);

  const openFolder = useCallback((folder: string) => setOpen((o) => (o.has(folder) ? o : new Set([...o, folder]))), []);
  const toggle = (folder: string) =>
    setOpen((o) => {
      const next = new Set(o);
      if (!next.delete(folder)) next.add(folder);
      return next;
    });

  return { open, openFolder, toggle };
}
