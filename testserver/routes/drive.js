// Google Drive: the person's connection (made through a stand-in for Google's consent page), the
// short-lived values a file picker needs, and the Drive files a vault references. Adding or removing
// a reference needs write access to the vault and, for adding, a working connection.
//
// State key drive: {available? (default true), google_account? (the account the consent page
// connects; default the user's e-mail), connections: [{user_id? | email?, google_account, state?}],
// files: [{id, title, url, icon_url?}] (what Google lets the picker choose), refs: [{id?, vault_id,
// drive_file_id, title, url, icon_url?, state?}]}.
import { randomBytes, randomUUID } from 'node:crypto';
import { LEVELS, levelFor, vaultFor } from './vault-access.js';

const ownedBy = (server, record, user) =>
  record.user_id === user.id || (record.email && record.email.toLowerCase() === user.email.toLowerCase());

function connectionOf(server, user) {
  return server.areas.drive.connections.find((c) => ownedBy(server, c, user));
}

const refRecord = (r) => {
  const out = { id: r.id, drive_file_id: r.drive_file_id, title: r.title, url: r.url, state: r.state ?? 'ok' };
  if (r.icon_url) out.icon_url = r.icon_url;
  return out;
};

/** A working connection, or undefined after answering why there is none. */
function workingConnection(server, ctx, user) {
  const area = server.areas.drive;
  if (!area.available) {
    server.problem(ctx, 503, 'drive_unavailable', 'Service Unavailable', 'Google Drive is not set up on this server.');
    return undefined;
  }
  const c = connectionOf(server, user);
  if (!c) {
    server.problem(ctx, 409, 'drive_not_connected', 'Conflict', 'Connect your Google account first.');
    return undefined;
  }
  if ((c.state ?? 'ok') !== 'ok') {
    server.problem(ctx, 409, 'drive_reconnect', 'Conflict', 'Google no longer accepts the Drive connection.');
    return undefined;
  }
  return c;
}

function writerVault(server, ctx, vaultId) {
  const found = vaultFor(server, ctx, vaultId);
  if (!found) return undefined;
  if (LEVELS.indexOf(levelFor(server, found.vault, found.user, '')) < LEVELS.indexOf('write')) {
    server.problem(ctx, 403, 'forbidden', 'Forbidden', 'You can read this vault but not change its Drive files.');
    return undefined;
  }
  return found;
}

export default {
  name: 'drive',
  reset: (server, state) => ({
    available: state.drive?.available ?? true,
    googleAccount: state.drive?.google_account,
    connections: structuredClone(state.drive?.connections ?? []),
    files: structuredClone(state.drive?.files ?? []),
    refs: (state.drive?.refs ?? []).map((r) => ({ id: r.id ?? randomUUID(), ...r })),
    pending: new Map(),  // consent state -> {user_id, code?}
    finishes: 0,         // finish requests received
  }),
  routes: [
    ['GET', '/v1/drive/connection', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const area = server.areas.drive;
      const c = area.available ? connectionOf(server, user) : undefined;
      const out = { available: area.available, connected: !!c };
      if (c) Object.assign(out, { state: c.state ?? 'ok', google_account: c.google_account });
      server.json(ctx, 200, out);
    }],
    ['POST', '/v1/drive/connect', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const area = server.areas.drive;
      if (!area.available) return server.problem(ctx, 503, 'drive_unavailable', 'Service Unavailable', 'Google Drive is not set up on this server.');
      const state = randomBytes(12).toString('base64url');
      area.pending.set(state, { user_id: user.id });
      // Google's consent page, played here: it sends the browser back to the page with a code.
      server.json(ctx, 200, { url: `http://${ctx.req.headers.host}/v1/test-google/consent?state=${state}` });
    }],
    ['GET', '/v1/test-google/consent', (server, ctx) => {
      const q = ctx.url.searchParams;
      const state = q.get('state') ?? '';
      const pending = server.areas.drive.pending.get(state);
      let back;
      if (!pending || q.get('deny') === '1') back = `/drive/callback?error=access_denied&state=${encodeURIComponent(state)}`;
      else {
        pending.code = randomBytes(12).toString('base64url');
        back = `/drive/callback?code=${pending.code}&state=${encodeURIComponent(state)}`;
      }
      ctx.res.writeHead(302, { Location: back });
      ctx.res.end();
    }],
    ['POST', '/v1/drive/connect/finish', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      const area = server.areas.drive;
      area.finishes++;
      const pending = area.pending.get(b.state);
      if (!pending || !pending.code || pending.code !== b.code || pending.user_id !== user.id) {
        return server.problem(ctx, 400, 'drive_login_expired', 'Bad Request', 'This Google sign-in expired.');
      }
      area.pending.delete(b.state);
      const google_account = area.googleAccount ?? user.email;
      const c = connectionOf(server, user);
      if (c) Object.assign(c, { google_account, state: 'ok' });
      else area.connections.push({ user_id: user.id, google_account, state: 'ok' });
      server.json(ctx, 200, { available: true, connected: true, state: 'ok', google_account });
    }],
    ['DELETE', '/v1/drive/connection', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const list = server.areas.drive.connections;
      const i = list.findIndex((c) => ownedBy(server, c, user));
      if (i >= 0) list.splice(i, 1);
      ctx.res.writeHead(204);
      ctx.res.end();
    }],
    ['GET', '/v1/drive/picker', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user || !workingConnection(server, ctx, user)) return;
      server.json(ctx, 200, { access_token: `ya29.test-${randomBytes(6).toString('hex')}`, api_key: 'test-api-key', app_id: '123456789' });
    }],
    ['GET', /^\/v1\/vaults\/([^/]+)\/drive-refs$/, (server, ctx, vaultId) => {
      if (!vaultFor(server, ctx, vaultId)) return;
      server.json(ctx, 200, { items: server.areas.drive.refs.filter((r) => r.vault_id === vaultId).map(refRecord) });
    }],
    ['POST', /^\/v1\/vaults\/([^/]+)\/drive-refs$/, (server, ctx, vaultId) => {
      const found = writerVault(server, ctx, vaultId);
      if (!found || !workingConnection(server, ctx, found.user)) return;
      const b = server.body(ctx);
      if (!b) return;
      const area = server.areas.drive;
      const file = area.files.find((f) => f.id === b.drive_file_id);
      if (!file) return server.problem(ctx, 404, 'drive_no_access', 'Not Found', 'Google Drive gives no access to this file.');
      let ref = area.refs.find((r) => r.vault_id === vaultId && r.drive_file_id === file.id);
      if (!ref) {
        ref = { id: randomUUID(), vault_id: vaultId, drive_file_id: file.id, title: file.title, url: file.url, icon_url: file.icon_url, state: 'ok', added_by: found.user.id };
        area.refs.push(ref);
      }
      server.json(ctx, 201, refRecord(ref));
    }],
    ['DELETE', /^\/v1\/vaults\/([^/]+)\/drive-refs\/([^/]+)$/, (server, ctx, vaultId, refId) => {
      if (!writerVault(server, ctx, vaultId)) return;
      const refs = server.areas.drive.refs;
      const i = refs.findIndex((r) => r.vault_id === vaultId && r.id === refId);
      if (i < 0) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such Drive file in this vault.');
      refs.splice(i, 1);
      ctx.res.writeHead(204);
      ctx.res.end();
    }],
  ],
  control: [
    ['GET', '/_test/drive', (server, ctx) => {
      const area = server.areas.drive;
      server.json(ctx, 200, { connections: area.connections, refs: area.refs, finishes: area.finishes });
    }],
  ],
};
