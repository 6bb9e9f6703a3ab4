import type { ReactNode } from "react";
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { WorkspaceContext } from "../context";
import { memoryVault, testWorkspace } from "../test-support/memoryWorkspace";
import { SYNCING_SHOWN_AFTER_MS, useSyncLook } from "./Header";

afterEach(() => vi.useRealTimers());

async function look() {
  const { controller } = testWorkspace(await memoryVault({}));
  const wrapper = ({ children }: { children: ReactNode }) => <WorkspaceContext.Provider value={controller}>{children}</WorkspaceContext.Provider>;
  const hook = renderHook(() => useSyncLook(), { wrapper });
  const set = (patch: Parameters<typeof controller.session.store.set>[0]) => act(() => controller.session.store.set(patch));
  return { hook, set };
}

describe("sync status", () => {
  it("never shows a sync of 800 ms, and shows one of 1.5 s after a second", async () => {
    vi.useFakeTimers();
    const { hook, set } = await look();
    set({ syncing: true });
    await act(() => vi.advanceTimersByTimeAsync(800));
    expect(hook.result.current).toBe("synced");
    set({ syncing: false });
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(hook.result.current).toBe("synced");

    set({ syncing: true });
    await act(() => vi.advanceTimersByTimeAsync(SYNCING_SHOWN_AFTER_MS - 1));
    expect(hook.result.current).toBe("synced");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(hook.result.current).toBe("syncing");
    await act(() => vi.advanceTimersByTimeAsync(500));
    set({ syncing: false });
    expect(hook.result.current).toBe("synced");
  });

  it("puts signed out before offline, and offline before syncing", async () => {
    const { hook, set } = await look();
    set({ offline: true, syncing: true });
    expect(hook.result.current).toBe("offline");
    set({ signedOut: true });
    expect(hook.result.current).toBe("signedOut");
  });
});
