// OAuth 2.0 consent for MCP clients: the interface's consent page reads what an app asks for and sends
// the person's decision; the server answers where to send the browser. State key: oauth_clients
// [{client_id, name, redirect_uris}]. Decisions are kept for tests (GET /_test/oauth).
import { randomBytes } from 'node:crypto';

const SCOPES = ['vaults:read', 'vaults:write', 'kb:query'];

function withQuery(uri, params) {
  const url = new URL(uri);
  for (const [k, v] of Object.entries(params)) if (v !== undefined && v !== '') url.searchParams.set(k, v);
  return url.toString();
}

// Checks an authorization request. Problems the app can be told about go back to it (errorRedirect);
// an unknown app or an unregistered address cannot be trusted with an answer and is refused here.
function check(server, ctx, req) {
  const client = (server.state.oauth_clients ?? []).find((c) => c.client_id === req.client_id);
  if (!client) {
    server.problem(ctx, 400, 'invalid_client', 'Bad Request', 'This app is not registered with Korvel.');
    return undefined;
  }
  if (!req.redirect_uri || !client.redirect_uris.includes(req.redirect_uri)) {
    server.problem(ctx, 400, 'invalid_redirect_uri', 'Bad Request', 'This app asked to return to an address it did not register.');
    return undefined;
  }
  const scopes = (req.scope ?? 'vaults:read').split(' ').filter(Boolean);
  let error;
  if (req.response_type !== 'code') error = ['unsupported_response_type', 'Only the code flow is supported.'];
  else if (!req.code_challenge || req.code_challenge_method !== 'S256') error = ['invalid_request', 'PKCE with S256 is required.'];
  else if (scopes.length === 0 || scopes.some((s) => !SCOPES.includes(s))) error = ['invalid_scope', 'Unknown scope.'];
  const errorRedirect = error && withQuery(req.redirect_uri, { error: error[0], error_description: error[1], state: req.state });
  return { client, scopes, errorRedirect };
}

export default {
  name: 'oauth',
  reset: () => ({ decisions: [] }),
  routes: [
    ['GET', '/v1/oauth/consent', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const req = Object.fromEntries(ctx.url.searchParams);
      const c = check(server, ctx, req);
      if (!c) return;
      const out = { client_name: c.client.name, redirect_host: new URL(req.redirect_uri).host || new URL(req.redirect_uri).protocol, scopes: c.scopes };
      if (c.errorRedirect) out.error_redirect = c.errorRedirect;
      server.json(ctx, 200, out);
    }],
    ['POST', '/v1/oauth/consent', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      const req = b.request && typeof b.request === 'object' ? b.request : {};
      const c = check(server, ctx, req);
      if (!c) return;
      if (c.errorRedirect) return server.json(ctx, 200, { redirect_to: c.errorRedirect });
      server.areas.oauth.decisions.push({ user_id: user.id, client_id: req.client_id, approve: b.approve, scopes: b.scopes, vault_ids: b.vault_ids });
      if (b.approve !== true) {
        return server.json(ctx, 200, { redirect_to: withQuery(req.redirect_uri, { error: 'access_denied', state: req.state }) });
      }
      if (!Array.isArray(b.scopes) || b.scopes.length === 0 || b.scopes.some((s) => !c.scopes.includes(s))) {
        return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'Choose at least one of the scopes the app asked for.');
      }
      const visible = server.state.vaults.filter((v) => !v.deleted_at && (!v.owner_id || v.owner_id === user.id)).map((v) => v.id);
      if (!Array.isArray(b.vault_ids) || b.vault_ids.some((id) => !visible.includes(id))) {
        return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'Choose vaults of your own.');
      }
      const code = 'kv_oc_' + randomBytes(18).toString('base64url');
      server.json(ctx, 200, { redirect_to: withQuery(req.redirect_uri, { code, state: req.state }) });
    }],
  ],
  control: [
    ['GET', '/_test/oauth', (server, ctx) => server.json(ctx, 200, server.areas.oauth.decisions)],
  ],
};
