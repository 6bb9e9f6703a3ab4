import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "@korvel/ui";
import { t } from "../lib/messages";
import { WindowDragStrip } from "./WindowDragStrip";

/** The full-page failure view; a reload is the only way on. */
export function CrashScreen() {
  return (
    <main className="kv-center-page" role="alert">
      <WindowDragStrip />
      <div className="kv-center-page__box">
        <h1 className="kv-center-page__title">{t("crash.title")}</h1>
        <p className="kv-center-page__body">{t("crash.body")}</p>
        <Button onClick={() => window.location.reload()}>{t("crash.reload")}</Button>
      </div>
    </main>
  );
}

interface BoundaryState {
  failed: boolean;
}

/** Catches failures while drawing anything outside the router and shows the crash screen instead. */
export class ErrorBoundary extends Component<{ children: ReactNode }, BoundaryState> {
  state: BoundaryState = { failed: false };

  static getDerivedStateFromError(): BoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("Unhandled UI error", error, info.componentStack);
  }

  render() {
    return this.state.failed ? <CrashScreen /> : this.props.children;
  }
}
