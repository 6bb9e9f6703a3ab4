import { useEffect, useRef, useState } from "react";
import { useNavigate } from "@tanstack/react-router";

/**
 * The work of a page that an outside round trip (single sign-on, a consent page) returns to: a flow
 * the phone app started is handed back to the app's link; otherwise `finish` runs once and the page
 * goes on to the address it answers, in place of itself in the history. Gives the failure, if any.
 */
export function useReturnFinish(appLink: string | undefined, finish: (() => Promise<string>) | null): unknown {
  const navigate = useNavigate();
  const [failure, setFailure] = useState<unknown>(null);
  const started = useRef(false);
  const latest = useRef(finish);
  latest.current = finish;
  const finishable = finish !== null;

  useEffect(() => {
    if (appLink) {
      window.location.replace(appLink);
      return;
    }
    if (!finishable || started.current) return;
    started.current = true;
    latest.current!()
      .then((href) => void navigate({ href, replace: true }))
      .catch(setFailure);
  }, [appLink, finishable, navigate]);

  return failure;
}
