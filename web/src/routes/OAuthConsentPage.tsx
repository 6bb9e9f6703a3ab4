// An MCP client (an AI tool) asks, through the server's OAuth authorization endpoint, to use the
// person's notes: the page shows who asks, what it may do and in which vaults, and relays the decision.
// The server validates the request and names where the browser goes back to; the page never builds
// that address itself.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useSearch } from "@tanstack/react-router";
import { Button, Checkbox, Spinner } from "@korvel/ui";
import { AuthLayout } from "../components/auth/AuthLayout";
import { FormAlert } from "../components/auth/FormAlert";
import { errorMessage } from "../lib/api";
import { safeAppRedirect } from "../lib/appRedirect";
import { t, type MessageKey } from "../lib/messages";
import { vaultsQuery } from "../lib/queries";
import { readConsent, useDecideConsent, type ConsentInfo } from "./queries";

const REQUEST_KEYS = ["client_id", "redirect_uri", "response_type", "scope", "state", "code_challenge", "code_challenge_method", "resource"] as const;
type AuthorizeRequest = Partial<Record<(typeof REQUEST_KEYS)[number], string>> & { client_id: string };

const SCOPE_TEXTS: Record<string, MessageKey> = {
  "vaults:read": "oauth.scope.vaultsRead",
  "vaults:write": "oauth.scope.vaultsWrite",
  "kb:query": "oauth.scope.kbQuery",
};

/** Sends the browser back to the app, unless the address could run in this page or is not the app's. */
function leaveFor(target: string, request: AuthorizeRequest): boolean {
  const safe = safeAppRedirect(target, request.redirect_uri);
  if (!safe) return false;
  window.location.assign(safe);
  return true;
}

function CannotConnect({ error }: { error?: unknown }) {
  return (
    <AuthLayout title={t("oauth.cannotConnect")}>
      {error !== undefined && <FormAlert tone="error">{errorMessage(error)}</FormAlert>}
      <p className="kv-auth__text">{t("oauth.tryAgain")}</p>
    </AuthLayout>
  );
}

function Loading() {
  return (
    <AuthLayout title={t("oauth.connectTitle")}>
      <div className="kv-auth__center">
        <Spinner size="lg" label={t("oauth.loading")} />
      </div>
    </AuthLayout>
  );
}

function ConsentForm({ info, request }: { info: ConsentInfo; request: AuthorizeRequest }) {
  const vaults = useQuery(vaultsQuery);
  const [scopes, setScopes] = useState<string[]>(info.scopes);
  const [onlySome, setOnlySome] = useState(false);
  const [chosen, setChosen] = useState<string[]>([]);
  const [refused, setRefused] = useState(false);
  const decide = useDecideConsent({
    onSuccess: ({ redirect_to }) => {
      if (!leaveFor(redirect_to, request)) setRefused(true);
    },
  });
  const answer = (approve: boolean) => decide.mutate({ request, approve, scopes, vault_ids: onlySome ? chosen : [] });
  if (refused) return <CannotConnect />;

  const decided = decide.isPending || decide.isSuccess;
  const toggle = (list: string[], item: string, on: boolean) => (on ? [...list, item] : list.filter((x) => x !== item));
  return (
    <AuthLayout title={t("oauth.allowTitle", { app: info.client_name })}>
      {decide.isError && <FormAlert tone="error">{errorMessage(decide.error)}</FormAlert>}
      <p className="kv-auth__text kv-consent__sentence">
        <strong>{info.client_name}</strong> {t("oauth.wantsToUse")} <strong className="kv-consent__host">{info.redirect_host}</strong>.
      </p>
      <fieldset className="kv-consent__group">
        <legend>{t("oauth.itMay")}</legend>
        {info.scopes.map((scope) => (
          <Checkbox
            key={scope}
            label={SCOPE_TEXTS[scope] ? t(SCOPE_TEXTS[scope]) : scope}
            checked={scopes.includes(scope)}
            onCheckedChange={(on) => setScopes((s) => toggle(s, scope, on === true))}
          />
        ))}
      </fieldset>
      <fieldset className="kv-consent__group">
        <legend>{t("oauth.in")}</legend>
        <label className="kv-radio">
          <input type="radio" name="vaults" checked={!onlySome} onChange={() => setOnlySome(false)} />
          {t("oauth.allVaults")}
        </label>
        <label className="kv-radio">
          <input type="radio" name="vaults" checked={onlySome} onChange={() => setOnlySome(true)} />
          {t("oauth.onlyTheseVaults")}
        </label>
        {onlySome && (
          <div role="group" aria-label={t("oauth.vaultsList")} className="kv-consent__vaults">
            {(vaults.data?.items ?? []).map((v) => (
              <Checkbox
                key={v.id}
                label={v.name}
                checked={chosen.includes(v.id)}
                onCheckedChange={(on) => setChosen((c) => toggle(c, v.id, on === true))}
              />
            ))}
          </div>
        )}
      </fieldset>
      <Button
        size="lg"
        loading={decide.isPending && decide.variables?.approve === true}
        disabled={decided || scopes.length === 0 || (onlySome && chosen.length === 0)}
        onClick={() => answer(true)}
      >
        {t("oauth.allow")}
      </Button>
      <Button size="lg" variant="secondary" disabled={decided} onClick={() => answer(false)}>
        {t("oauth.deny")}
      </Button>
      <p className="kv-auth__text kv-auth__small">{t("oauth.disconnectHint")}</p>
    </AuthLayout>
  );
}

export function OAuthConsentPage() {
  const search = useSearch({ from: "/oauth/authorize" });
  const request: AuthorizeRequest = { client_id: search.client_id ?? "" };
  for (const key of REQUEST_KEYS) if (key !== "client_id" && search[key]) request[key] = search[key];
  const [refused, setRefused] = useState(false);
  const info = useQuery({
    queryKey: ["oauth-consent", request],
    queryFn: async () => {
      const answer = await readConsent(request);
      // A request the app can be told is wrong goes straight back to it, without asking anything.
      if (answer.error_redirect !== undefined && !leaveFor(answer.error_redirect, request)) setRefused(true);
      return answer;
    },
    retry: false,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });
  if (refused) return <CannotConnect />;
  if (info.isError) return <CannotConnect error={info.error} />;
  if (info.isPending || info.data.error_redirect !== undefined) return <Loading />;
  return <ConsentForm info={info.data} request={request} />;
}
