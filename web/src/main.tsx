// The page's start, in order: style sheets, language, stored preferences, offline cache (web), session
// watching, the desktop marks, folders and bridge, preference sync, the first refresh, then the first
// draw.
import "@korvel/ui/src/styles.css";
import "./app.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { AutoTooltips, TooltipProvider } from "@korvel/ui";
import { setLocale } from "./lib/messages";
import { applyPreferences, preferences, syncPreferences } from "./lib/preferences";
import { initSession, sessionStore, type SessionState } from "./lib/session";
import { queryClient } from "./lib/api";
import { loadAccountPreferences, saveAccountPreferences } from "./lib/queries";
import { setDesktopFolders } from "./platform/desktopFolders";
import { isDesktop, overlayTitleBar } from "./platform/platform";
import { createAppRouter } from "./router";
import { ErrorBoundary } from "./components/CrashScreen";

/** Where the web view's own context menu stays: fields, editable text, the editor, selected text. */
function keepsNativeMenu(target: EventTarget | null): boolean {
  if ((globalThis.getSelection?.()?.toString() ?? "") !== "") return true;
  const el = target instanceof Element ? target : null;
  if (!el) return false;
  return Boolean(el.closest('input, textarea, [contenteditable=""], [contenteditable="true"], .cm-editor'));
}

async function start(): Promise<void> {
  setLocale("en");
  applyPreferences(preferences.get());

  if (!isDesktop && import.meta.env.PROD && "serviceWorker" in navigator) {
    navigator.serviceWorker.register("/sw.js").catch((error: unknown) => {
      console.error("service worker registration failed", error);
    });
  }

  const router = createAppRouter();
  let lastStatus: SessionState["status"] = sessionStore.get().status;
  sessionStore.subscribe((state) => {
    if (state.status === lastStatus) return;
    lastStatus = state.status;
    if (state.status === "signedOut") queryClient.clear();
    void router.invalidate();
  });

  const rootElement = document.getElementById("root");
  if (!rootElement) throw new Error("missing #root element");
  const root = document.documentElement;

  if (overlayTitleBar()) root.setAttribute("data-titlebar", "overlay");
  if (isDesktop) {
    root.setAttribute("data-desktop", "true");
    document.addEventListener("contextmenu", (e) => {
      if (!keepsNativeMenu(e.target)) e.preventDefault();
    });
  }

  if (isDesktop && location.hash.startsWith("#/about")) {
    // The about window: no session, no router, no bridge, no preference sync; a second session would
    // rotate the main window's refresh token.
    const { AboutPage } = await import("./desktop/AboutPage");
    createRoot(rootElement).render(
      <StrictMode>
        <ErrorBoundary>
          <AboutPage />
        </ErrorBoundary>
      </StrictMode>,
    );
    return;
  }

  if (isDesktop) {
    // Deleting an account vault takes its folder to the Trash; the folder sync loads when first used.
    setDesktopFolders(async () => (await import("./desktop/accountFolders")).accountFolders());
    void import("./desktop/desktopBridge").then(({ startDesktopBridge }) =>
      startDesktopBridge((to) => void router.navigate({ href: to })),
    );
  }

  syncPreferences(preferences, sessionStore, loadAccountPreferences, saveAccountPreferences);

  await initSession();

  createRoot(rootElement).render(
    <StrictMode>
      <ErrorBoundary>
        <QueryClientProvider client={queryClient}>
          <TooltipProvider>
            <AutoTooltips />
            <RouterProvider router={router} />
          </TooltipProvider>
        </QueryClientProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}

void start();
