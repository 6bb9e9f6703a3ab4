// A change's own cache work and what the screen does after it: the screen goes on only once the
// cache work the hook waits for is done, and hears of a failure as the hook does.
import { describe, expect, it } from "vitest";
import type { ReactNode } from "react";
import { act, renderHook } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useChange } from "./queries";

function wrapper({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={new QueryClient({ defaultOptions: { mutations: { retry: false } } })}>{children}</QueryClientProvider>;
}

describe("useChange", () => {
  it.each([
    { outcome: "success", fails: false, steps: ["cache:onMutate", "request", "cache:onSuccess:start", "cache:onSuccess:end", "screen:onSuccess", "cache:onSettled", "screen:onSettled"] },
    { outcome: "failure", fails: true, steps: ["cache:onMutate", "request", "cache:onError", "screen:onError", "cache:onSettled", "screen:onSettled"] },
  ])("runs the hook's steps, then the screen's, on $outcome", async ({ fails, steps }) => {
    const seen: string[] = [];
    const { result } = renderHook(
      () =>
        useChange(
          {
            mutationFn: async (n: number) => {
              seen.push("request");
              if (fails) throw new Error("refused");
              return n * 2;
            },
            onMutate: () => void seen.push("cache:onMutate"),
            onSuccess: async () => {
              seen.push("cache:onSuccess:start");
              await new Promise((done) => setTimeout(done, 0));
              seen.push("cache:onSuccess:end");
            },
            onError: () => void seen.push("cache:onError"),
            onSettled: () => void seen.push("cache:onSettled"),
          },
          {
            onSuccess: (doubled) => void seen.push(`screen:onSuccess${doubled === 4 ? "" : ":wrong"}`),
            onError: (error) => void seen.push(`screen:onError${error.message === "refused" ? "" : ":wrong"}`),
            onSettled: () => void seen.push("screen:onSettled"),
          },
        ),
      { wrapper },
    );
    await act(() => result.current.mutateAsync(2).catch(() => undefined));
    expect(seen).toEqual(steps);
  });

  it("keeps what the hook's start step returns for its own later steps", async () => {
    const seen: unknown[] = [];
    const { result } = renderHook(
      () =>
        useChange(
          { mutationFn: async () => "done", onMutate: () => "hook's", onSuccess: (_d, _v, context) => void seen.push(context) },
          { onMutate: () => void seen.push("screen") },
        ),
      { wrapper },
    );
    await act(() => result.current.mutateAsync());
    expect(seen).toEqual(["screen", "hook's"]);
  });
});
