import { t } from "../lib/messages";
import { WindowDragStrip } from "./WindowDragStrip";

/** Stands in for a page that a later version brings; data-page names it for tests. */
export function Placeholder({ page }: { page: string }) {
  return (
    <main className="kv-center-page" data-page={page}>
      <WindowDragStrip />
      <div className="kv-center-page__box">
        <h1 className="kv-center-page__title">{t("app.name")}</h1>
        <p className="kv-center-page__body">{t("common.notYetAvailable")}</p>
      </div>
    </main>
  );
}
