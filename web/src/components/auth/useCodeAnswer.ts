import { useCallback, useEffect, useRef } from "react";
import { errorCode } from "../../lib/api";

/** How long a right code stays on screen as verified before a form that wants the hold moves on. */
export const VERIFIED_HOLD_MS = 1000;

/** What a finished code row shows for a failure: a wrong code shivers and clears; anything else keeps the digits. */
export function answerForFailure(error: unknown): false | undefined {
  return errorCode(error) === "invalid_code" ? false : undefined;
}

/**
 * The answer a finished code row receives: true when `send` succeeded (then, after the verified hold,
 * `then` runs unless the form has gone away), false for a wrong code, nothing for other failures,
 * which the form's own error box reports.
 */
export function useCodeAnswer(): (send: () => Promise<unknown>, then?: () => void) => Promise<boolean | undefined> {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return useCallback(async (send, then) => {
    try {
      await send();
    } catch (error) {
      return answerForFailure(error);
    }
    if (then) {
      clearTimeout(timer.current);
      timer.current = setTimeout(then, VERIFIED_HOLD_MS);
    }
    return true;
  }, []);
}
