import { StrictMode, type ReactNode } from "react";
import { act, render, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultHost, routeMenu, type BridgeHost } from "../desktop/desktopBridge";
import { WorkspaceContext, useLayout, useWorkspace, useWorkspaceController } from "./context";
import type { WorkspaceController } from "./controller";
import { openFile } from "./layout";
import { memoryVault, testWorkspace } from "./test-support/memoryWorkspace";

const flags = vi.hoisted(() => ({ desktop: false }));
vi.mock("../platform/platform", async (original) => ({
  ...(await original<typeof import("../platform/platform")>()),
  get isDesktop() {
    return flags.desktop;
  },
}));

afterEach(() => {
  flags.desktop = false;
  vi.useRealTimers();
});

const strict = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;

function host(): BridgeHost {
  return {
    navigate: vi.fn(),
    pickVault: async () => null,
    checkUpdates: async () => undefined,
    installCli: async () => undefined,
    finishSignIn: async () => false,
    tell: async () => undefined,
    workspace: () => null,
  };
}

describe("useWorkspaceController", () => {
  it("makes and starts one controller although development mode mounts twice, and stops it when the key goes", async () => {
    vi.useFakeTimers();
    flags.desktop = true;
    const vault = await memoryVault({ "a.md": "" });
    const made: WorkspaceController[] = [];
    const make = () => {
      const { controller } = testWorkspace(vault);
      vi.spyOn(controller, "stop");
      made.push(controller);
      return controller;
    };
    const { result, rerender, unmount } = renderHook(({ key }) => useWorkspaceController(key, make), {
      wrapper: strict,
      initialProps: { key: "v1" as string | null },
    });
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(made).toHaveLength(1);
    expect(result.current).toBe(made[0]);
    expect(made[0]!.stop).not.toHaveBeenCalled();

    rerender({ key: "v2" });
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(made).toHaveLength(2);
    expect(made[0]!.stop).toHaveBeenCalledTimes(1);
    expect(result.current).toBe(made[1]);

    unmount();
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(made[1]!.stop).toHaveBeenCalledTimes(1);
  });

  it("offers the shown workspace to the desktop program's menu and withdraws it when it goes", async () => {
    vi.useFakeTimers();
    flags.desktop = true;
    const vault = await memoryVault({ "a.md": "" });
    let controller: WorkspaceController | undefined;
    const { unmount } = renderHook(() => useWorkspaceController("v1", () => (controller = testWorkspace(vault).controller)));
    await act(() => vi.advanceTimersByTimeAsync(10));
    // The bridge's own host reads what the page registered.
    const h = { ...host(), workspace: defaultHost(vi.fn()).workspace };
    await routeMenu("quick-switcher", h);
    expect(controller!.ui.get().dialog).toEqual({ kind: "switcher" });
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(h.workspace()).toBeNull();
    await routeMenu("quick-switcher", h);
    expect(h.navigate).toHaveBeenCalledWith("/");
  });
});

describe("store hooks", () => {
  it("fail outside a workspace and redraw only for the selected value", async () => {
    expect(() => renderHook(() => useWorkspace())).toThrow("useWorkspace outside WorkspaceContext");
    const { controller } = testWorkspace(await memoryVault({}));
    let draws = 0;
    function Panel() {
      draws++;
      return <p>{useLayout((l) => l.rightPanel)}</p>;
    }
    const view = render(
      <WorkspaceContext.Provider value={controller}>
        <Panel />
      </WorkspaceContext.Provider>,
    );
    expect(view.container.textContent).toBe("backlinks");
    const before = draws;
    act(() => controller.layout.update((l) => openFile(l, "a.md")));
    expect(draws).toBe(before);
    act(() => controller.layout.update((l) => ({ ...l, rightPanel: "outline" })));
    expect(view.container.textContent).toBe("outline");
  });
});
