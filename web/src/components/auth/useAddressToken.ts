import { useEffect, useState } from "react";
import { useNavigate, useRouterState } from "@tanstack/react-router";

/**
 * A one-time token from the address (a reset, confirmation or invitation link), kept for the page's
 * life and taken out of the address bar and the history at once, so it cannot be read off the screen,
 * the history or a shared address afterwards.
 */
export function useAddressToken(token: string | undefined): [string | undefined, (next: string | undefined) => void] {
  const [kept, setKept] = useState(token);
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  useEffect(() => {
    if (token === undefined) return;
    setKept(token);
    void navigate({ to: pathname, search: {}, replace: true });
  }, [token, navigate, pathname]);
  return [kept, setKept];
}
