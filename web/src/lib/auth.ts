// The account requests made without a session (sign-up, the address check, password reset, single
// sign-on), each a hook, so a page only says what follows them.
import { unwrap } from "@korvel/api-client";
import { useChange, type AfterChange } from "./queries";
import { authClient, forgetSession, startSSO } from "./session";

export function useSignup(screen?: AfterChange<unknown, Record<string, string>>) {
  return useChange(
    { mutationFn: async (body: Record<string, string>) => unwrap(await authClient().POST("/v1/auth/signup", { body })) },
    screen,
  );
}

export const useResendVerification = () =>
  useChange({ mutationFn: async (email: string) => unwrap(await authClient().POST("/v1/auth/verify-email/resend", { body: { email } })) });

/** Asks for a reset link; answers the address it went to. */
export const useRequestPasswordReset = () =>
  useChange({
    mutationFn: async (address: string) => {
      unwrap(await authClient().POST("/v1/auth/password-reset", { body: { email: address } }));
      return address;
    },
  });

/** Sets a new password with a reset link's token. */
export function useResetPassword(token: string) {
  return useChange({
    mutationFn: async (password: string) => unwrap(await authClient().POST("/v1/auth/password-reset/confirm", { body: { token, password } })),
    // The server signed every device out, this one included.
    onSuccess: () => forgetSession(),
  });
}

/** Starts single sign-on for an address; answers the identity provider's page. */
export const useStartSso = (screen?: AfterChange<string, string>) => useChange({ mutationFn: startSSO }, screen);
