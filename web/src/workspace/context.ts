// How screens reach the workspace: the controller through a context, and one selected value of a
// store at a time, so a screen redraws only when what it shows changed.
import { createContext, useCallback, useContext, useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { VaultSnapshot } from "@korvel/sync";
import { setDesktopWorkspace } from "../platform/desktopWorkspace";
import { isDesktop } from "../platform/platform";
import { desktopWorkspace } from "./commands";
import type { Layout } from "./layout";
import type { IndexState, UiState, WorkspaceController } from "./controller";

export const WorkspaceContext = createContext<WorkspaceController | null>(null);

export function useWorkspace(): WorkspaceController {
  const controller = useContext(WorkspaceContext);
  if (!controller) throw new Error("useWorkspace outside WorkspaceContext");
  return controller;
}

interface Readable<S> {
  get(): S;
  subscribe(listener: () => void): () => void;
}

// Selectors return stored values, never newly built ones: an unchanged store gives the same value
// and draws nothing.
function useSelected<S, T>(store: Readable<S>, select: (state: S) => T): T {
  const subscribe = useCallback((listener: () => void) => store.subscribe(() => listener()), [store]);
  const read = () => select(store.get());
  return useSyncExternalStore(subscribe, read, read);
}

export function useLayout<T>(select: (layout: Layout) => T): T {
  return useSelected(useWorkspace().layout, select);
}

export function useUi<T>(select: (ui: UiState) => T): T {
  return useSelected(useWorkspace().ui, select);
}

export function useVaultState<T>(select: (snapshot: VaultSnapshot) => T): T {
  return useSelected(useWorkspace().session.store, select);
}

export function useIndex<T>(select: (index: IndexState) => T): T {
  return useSelected(useWorkspace().index, select);
}

// The controller the desktop program's menu items reach; one window shows one workspace.
let onDesktopMenu: WorkspaceController | null = null;

function show(controller: WorkspaceController): void {
  // A vault that cannot open says why in its session's state, which the screen shows.
  controller.start().catch(() => undefined);
  if (!isDesktop) return;
  onDesktopMenu = controller;
  setDesktopWorkspace(desktopWorkspace(controller));
}

function retire(controller: WorkspaceController): void {
  controller.stop();
  if (onDesktopMenu !== controller) return;
  onDesktopMenu = null;
  setDesktopWorkspace(null);
}

/**
 * The controller for a vault key: made, started and offered to the desktop program's menu when the
 * key first shows; stopped and withdrawn when it goes. A mount that React repeats at once
 * (development mode runs every effect twice) keeps the same controller instead of opening the vault
 * a second time.
 */
export function useWorkspaceController(key: string | null, make: () => WorkspaceController): WorkspaceController | null {
  const [shown, setShown] = useState<{ key: string; controller: WorkspaceController } | null>(null);
  const leaving = useRef<{ key: string; controller: WorkspaceController; timer: ReturnType<typeof setTimeout> } | null>(null);
  const makeRef = useRef(make);
  makeRef.current = make;

  useEffect(() => {
    if (key === null) return;
    let controller: WorkspaceController;
    const parked = leaving.current;
    leaving.current = null;
    if (parked) clearTimeout(parked.timer);
    if (parked?.key === key) controller = parked.controller;
    else {
      if (parked) retire(parked.controller);
      controller = makeRef.current();
    }
    show(controller);
    setShown({ key, controller });
    return () => {
      const timer = setTimeout(() => {
        leaving.current = null;
        retire(controller);
      }, 0);
      leaving.current = { key, controller, timer };
    };
  }, [key]);

  return shown !== null && shown.key === key ? shown.controller : null;
}
