// Sensitive changes the server may refuse until the person proves who they are again.
import { useRef, useState } from "react";
import { useMutation } from "@tanstack/react-query";
import { isStepUpRequired } from "@korvel/api-client";

/**
 * Runs an action that the server may refuse with "step_up_required": the refusal sets needsStepUp,
 * and resume (what StepUp calls when confirmed) clears it and runs the action again.
 */
export function useStepUpAction<TArgs, TResult>(action: (args: TArgs) => Promise<TResult>, onSuccess?: (result: TResult) => void) {
  const [needsStepUp, setNeedsStepUp] = useState(false);
  const last = useRef<{ args: TArgs } | null>(null);
  const mutation = useMutation({
    mutationFn: (args: TArgs) => {
      last.current = { args };
      return action(args);
    },
    onSuccess: (result) => onSuccess?.(result),
    onError: (error) => {
      if (isStepUpRequired(error)) setNeedsStepUp(true);
    },
  });
  const resume = () => {
    setNeedsStepUp(false);
    if (last.current) mutation.mutate(last.current.args);
  };
  return { mutation, needsStepUp, resume };
}
