import { useEffect } from "react";
import { Link } from "@tanstack/react-router";
import { t } from "../lib/messages";
import { WindowDragStrip } from "./WindowDragStrip";

export function NotFoundPage() {
  useEffect(() => {
    document.title = `${t("notFound.title")} · ${t("app.name")}`;
  }, []);
  return (
    <main className="kv-center-page">
      <WindowDragStrip />
      <div className="kv-center-page__box">
        <h1 className="kv-center-page__title">{t("notFound.title")}</h1>
        <p className="kv-center-page__body">{t("notFound.body")}</p>
        <Link to="/" className="kv-link">
          {t("notFound.home")}
        </Link>
      </div>
    </main>
  );
}
