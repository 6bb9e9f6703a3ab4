import { useEffect } from "react";
import { t } from "../lib/messages";

/** Sets the window title to the page's title, " · " and the application's name. */
export function useWindowTitle(title: string | undefined): void {
  useEffect(() => {
    if (title) document.title = `${title} · ${t("app.name")}`;
  }, [title]);
}
