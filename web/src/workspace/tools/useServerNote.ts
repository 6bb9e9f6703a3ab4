// A note's server id for the dialogs that work on the server's copy: the vault is synced first, so
// that a note written a moment ago exists there.
import { useEffect, useState } from "react";
import { useWorkspace } from "../context";

export interface ServerNote {
  /** The sync has finished (whether or not the note reached the server). */
  ready: boolean;
  /** Null while syncing, and for a note that has not reached the server. */
  fileId: string | null;
}

export function useServerNote(path: string): ServerNote {
  const c = useWorkspace();
  const [note, setNote] = useState<ServerNote>({ ready: false, fileId: null });
  useEffect(() => {
    let live = true;
    void c.session
      .syncNow()
      .catch(() => undefined)
      .then(() => {
        if (live) setNote({ ready: true, fileId: c.session.fileId(path) });
      });
    return () => {
      live = false;
    };
  }, [c, path]);
  return note;
}
