import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import { ApiError } from "@korvel/api-client";
import { useCodeAnswer, VERIFIED_HOLD_MS } from "./useCodeAnswer";

const refused = (code?: string) => new ApiError({ type: "about:blank", title: "Unauthorized", status: 401, code });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the answer a finished code row gets", () => {
  it.each([
    ["a wrong code: shiver and clear", refused("invalid_code"), false],
    ["wrong credentials: keep the digits", refused("invalid_credentials"), undefined],
    ["an expired attempt: keep the digits", refused("invalid_mfa_token"), undefined],
    ["no connection: keep the digits", new TypeError("Failed to fetch"), undefined],
  ])("%s", async (_name, error, expected) => {
    const { result } = renderHook(() => useCodeAnswer());
    const then = vi.fn();
    await expect(result.current(() => Promise.reject(error), then)).resolves.toBe(expected);
    vi.advanceTimersByTime(VERIFIED_HOLD_MS * 2);
    expect(then).not.toHaveBeenCalled();
  });

  it("verifies a right code and moves on only after the hold", async () => {
    const { result } = renderHook(() => useCodeAnswer());
    const then = vi.fn();
    await expect(result.current(async () => undefined, then)).resolves.toBe(true);
    vi.advanceTimersByTime(VERIFIED_HOLD_MS - 1);
    expect(then).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(then).toHaveBeenCalledTimes(1);
  });

  it("does not move on once the form has gone away", async () => {
    const { result, unmount } = renderHook(() => useCodeAnswer());
    const then = vi.fn();
    await result.current(async () => undefined, then);
    unmount();
    vi.advanceTimersByTime(VERIFIED_HOLD_MS * 2);
    expect(then).not.toHaveBeenCalled();
  });
});
