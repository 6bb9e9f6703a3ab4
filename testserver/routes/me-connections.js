// Programs that use the account: apps allowed through OAuth consent (state key connected_apps:
// [{id?, user_id? | email?, client_name, scopes, vault_ids?, last_used_at?}]) and personal API tokens
// (state key pats, which the vault list and sync also accept: [{token, user_id?, id?, name?, scopes?,
// last_used_at?}]). A token's value is answered once, when it is made (a sensitive change, step-up),
// and never listed again. Without a user, an entry is the first user's.
import { randomBytes, randomUUID } from 'node:crypto';
import { fieldProblem, requireStepUp } from './auth.js';

const SCOPES = new Set([
  'vaults:read', 'vaults:write', 'notes:create', 'notes:edit', 'folders:create', 'folders:edit', 'templates:edit', 'sync', 'kb:query',
]);
const MAX_TOKEN_NAME = 100;
const PREFIX_LENGTH = 12;

const ownerOf = (server, entry) =>
  entry.user_id ?? server.state.users.find((u) => entry.email && u.email === entry.email)?.id ?? server.state.users[0]?.id;

const tokenItem = (p) => {
  const item = { id: p.id, name: p.name, prefix: p.prefix, scopes: p.scopes };
  if (p.last_used_at) item.last_used_at = p.last_used_at;
  return item;
};

export default {
  name: 'connections',
  reset: (server, state) => {
    for (const p of server.state.pats) {
      p.id ??= randomUUID();
      p.name ??= 'token';
      p.scopes ??= ['vaults:read'];
      p.prefix ??= p.token.slice(0, PREFIX_LENGTH);
    }
    return {
      apps: (state.connected_apps ?? []).map((a) => ({ id: randomUUID(), vault_ids: [], scopes: [], ...a, user_id: ownerOf(server, a) })),
    };
  },
  routes: [
    ['GET', '/v1/me/connected-apps', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const items = server.areas.connections.apps
        .filter((a) => a.user_id === user.id)
        .map(({ user_id: _owner, email: _email, ...a }) => a);
      server.json(ctx, 200, { items });
    }],
    ['DELETE', /^\/v1\/me\/connected-apps\/([^/]+)$/, (server, ctx, id) => {
      const user = server.auth(ctx);
      if (!user) return;
      const area = server.areas.connections;
      const app = area.apps.find((a) => a.id === id && a.user_id === user.id);
      if (!app) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such app.');
      area.apps = area.apps.filter((a) => a !== app);
      server.noContent(ctx);
    }],
    ['GET', '/v1/me/tokens', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      server.json(ctx, 200, { items: server.state.pats.filter((p) => ownerOf(server, p) === user.id).map(tokenItem) });
    }],
    ['POST', '/v1/me/tokens', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      if (!requireStepUp(server, ctx)) return;
      const b = server.body(ctx);
      if (!b) return;
      const name = typeof b.name === 'string' ? b.name.trim() : '';
      if (name === '' || [...name].length > MAX_TOKEN_NAME) {
        return fieldProblem(server, ctx, 422, 'validation_failed', `Give the token a name of 1 to ${MAX_TOKEN_NAME} characters.`, 'name');
      }
      if (!Array.isArray(b.scopes) || b.scopes.length === 0 || !b.scopes.every((s) => SCOPES.has(s))) {
        return fieldProblem(server, ctx, 422, 'validation_failed', 'Choose at least one known permission.', 'scopes');
      }
      const value = 'kv_pat_' + randomBytes(24).toString('base64url');
      const pat = { id: randomUUID(), token: value, user_id: user.id, name, prefix: value.slice(0, PREFIX_LENGTH), scopes: [...b.scopes] };
      server.state.pats.push(pat);
      server.json(ctx, 201, { ...tokenItem(pat), value });
    }],
    ['DELETE', /^\/v1\/me\/tokens\/([^/]+)$/, (server, ctx, id) => {
      const user = server.auth(ctx);
      if (!user) return;
      const pat = server.state.pats.find((p) => p.id === id && ownerOf(server, p) === user.id);
      if (!pat) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such token.');
      server.state.pats = server.state.pats.filter((p) => p !== pat);
      server.noContent(ctx);
    }],
  ],
};
