import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { ApiError } from "@korvel/api-client";
import type { ReactNode } from "react";
import { sessionStore } from "../../lib/session";
import { StepUp } from "./StepUp";
import { useStepUpAction } from "./useStepUpAction";
import { VERIFIED_HOLD_MS } from "./useCodeAnswer";

const user = { id: "u1", email: "ada@example.com", name: "Ada" };
let sent: unknown[];
let answer: () => Response;

function wrapper({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={new QueryClient({ defaultOptions: { mutations: { retry: false } } })}>{children}</QueryClientProvider>;
}

beforeEach(() => {
  sent = [];
  answer = () => new Response(null, { status: 204 });
  sessionStore.set({ status: "signedIn", user, accessToken: "at", expiresAt: Date.now() + 3_600_000 });
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input) => {
    const request = input as Request;
    sent.push(await request.json());
    return answer();
  });
});
afterEach(() => {
  vi.useRealTimers();
  sessionStore.set({ status: "loading" });
});

const typePassword = (text: string) => fireEvent.change(screen.getByLabelText("Current password"), { target: { value: text } });
const typeCode = (digits: string) => fireEvent.change(screen.getByRole("textbox", { name: "Authentication code" }), { target: { value: digits } });

describe("StepUp", () => {
  it("sends only the password for an account without two-step verification, and resumes at once", async () => {
    const confirmed = vi.fn();
    render(<StepUp twoFactor={false} onConfirmed={confirmed} />, { wrapper });
    expect(screen.queryByRole("textbox", { name: "Authentication code" })).toBeNull();
    typePassword("correct horse");
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    await waitFor(() => expect(confirmed).toHaveBeenCalledTimes(1));
    expect(sent).toEqual([{ password: "correct horse" }]);
  });

  it("sends nothing when the six digits come before any password", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const confirmed = vi.fn();
    render(<StepUp twoFactor onConfirmed={confirmed} />, { wrapper });
    typeCode("123456");
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(sent).toEqual([]);
    expect(confirmed).not.toHaveBeenCalled();
  });

  it("confirms through the code row and resumes a hold after the right answer, not at once", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const confirmed = vi.fn();
    render(<StepUp twoFactor onConfirmed={confirmed} />, { wrapper });
    typePassword("correct horse");
    typeCode("123456");
    await screen.findByRole("button", { name: "Verified" });
    expect(sent).toEqual([{ password: "correct horse", code: "123456" }]);
    expect(confirmed).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(VERIFIED_HOLD_MS));
    expect(confirmed).toHaveBeenCalledTimes(1);
  });

  it("keeps what was typed and says so when the password or code is wrong", async () => {
    answer = () =>
      new Response(JSON.stringify({ type: "about:blank", title: "Forbidden", status: 403, code: "invalid_credentials" }), {
        status: 403, headers: { "Content-Type": "application/problem+json" },
      });
    const confirmed = vi.fn();
    render(<StepUp twoFactor onConfirmed={confirmed} />, { wrapper });
    typePassword("wrong");
    typeCode("123456");
    await screen.findByText("The email or password is incorrect.");
    await waitFor(() => expect((screen.getByRole("textbox", { name: "Authentication code" }) as HTMLInputElement).value).toBe("123456"));
    expect((screen.getByLabelText("Current password") as HTMLInputElement).value).toBe("wrong");
    expect(confirmed).not.toHaveBeenCalled();
  });
});

describe("useStepUpAction", () => {
  const refused = (code: string) => new ApiError({ type: "about:blank", title: "Forbidden", status: 403, code });

  it("asks for the step-up on step_up_required and runs the same action again on resume", async () => {
    const action = vi.fn().mockRejectedValueOnce(refused("step_up_required")).mockResolvedValueOnce("done");
    const done = vi.fn();
    const { result } = renderHook(() => useStepUpAction(action, done), { wrapper });
    act(() => result.current.mutation.mutate({ password: "new one" }));
    await waitFor(() => expect(result.current.needsStepUp).toBe(true));
    act(() => result.current.resume());
    await waitFor(() => expect(done).toHaveBeenCalledWith("done"));
    expect(result.current.needsStepUp).toBe(false);
    expect(action.mock.calls).toEqual([[{ password: "new one" }], [{ password: "new one" }]]);
  });

  it("never asks for it on another refusal", async () => {
    const { result } = renderHook(() => useStepUpAction(vi.fn().mockRejectedValue(refused("forbidden"))), { wrapper });
    act(() => result.current.mutation.mutate(undefined));
    await waitFor(() => expect(result.current.mutation.isError).toBe(true));
    expect(result.current.needsStepUp).toBe(false);
  });
});
