import { useEffect } from "react";
import { t } from "../lib/messages";

/**
 * Sets the window title to the page's title, " · " and the place it belongs to: the application's
 * name unless a page inside a section names that section instead.
 */
export function useWindowTitle(title: string | undefined, within?: string): void {
  useEffect(() => {
    if (title) document.title = `${title} · ${within ?? t("app.name")}`;
  }, [title, within]);
}
