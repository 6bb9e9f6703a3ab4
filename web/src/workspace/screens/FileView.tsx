// A vault file that is not text: an image is shown, any other kind gets a short line instead.
import { useEffect, useState } from "react";
import { noteTitle } from "@korvel/core";
import { t } from "../../lib/messages";
import { mimeType } from "../controller";
import { useWorkspace } from "../context";

export function FileView({ path }: { path: string }) {
  const c = useWorkspace();
  const image = mimeType(path).startsWith("image/");
  const [url, setUrl] = useState<string | undefined>(undefined);

  useEffect(() => {
    if (!image) return;
    let live = true;
    void c.attachmentUrl(path, path)?.then((u) => live && setUrl(u));
    return () => {
      live = false;
    };
  }, [c, path, image]);

  return (
    <div className="kv-file-view">
      {image ? url && <img src={url} alt={noteTitle(path)} /> : <p>{t("panels.file.cannotShow")}</p>}
    </div>
  );
}
