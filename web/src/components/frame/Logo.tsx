import "./frame.css";
import { t } from "../../lib/messages";

const base = import.meta.env.BASE_URL;

/** The wordmark; the style sheet shows the dark one on light themes and the white one on dark themes. */
export function Logo({ height = 28 }: { height?: number }) {
  return (
    <span className="kv-logo" style={{ height }}>
      <img className="kv-logo__img kv-logo__img--dark" src={`${base}logo-dark.svg`} alt={t("app.name")} height={height} />
      <img className="kv-logo__img kv-logo__img--white" src={`${base}logo-white.svg`} alt={t("app.name")} height={height} />
    </span>
  );
}
