import { useEffect, useState } from "react";
import { useNavigate, useRouterState } from "@tanstack/react-router";

declare module "@tanstack/history" {
  interface HistoryState {
    /** One-time tokens the page of this entry took out of its address, by query parameter. */
    addressTokens?: Record<string, string>;
  }
}

/**
 * A one-time token from the address (a reset, confirmation or invitation link), taken out of the
 * address bar at once, so it cannot be read off the screen or a shared address afterwards. The page's
 * own history entry keeps it: a reload of that entry still has its link (a used one then gets the
 * server's refusal), while a new visit to the page without a token has none.
 */
export function useAddressToken(
  name: string,
  token: string | undefined,
): [string | undefined, (next: string | undefined) => void] {
  const entry = useRouterState({ select: (s) => s.location.state.addressTokens?.[name] });
  const [kept, setKept] = useState(token ?? entry);
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  useEffect(() => {
    if (token === undefined) return;
    setKept(token);
    void navigate({
      to: pathname,
      search: {},
      replace: true,
      state: (prev) => ({ ...prev, addressTokens: { ...prev.addressTokens, [name]: token } }),
    });
  }, [name, token, navigate, pathname]);
  return [kept, setKept];
}
