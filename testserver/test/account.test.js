// The account-entry areas: sign-in refusals and second factors, provider and single sign-on, the
// desktop hand-off, sign-up, confirmation, reset, step-up, notifications, workspaces, invitations,
// vault creation and OAuth consent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { caller, serve } from './support.js';

const state = {
  users: [
    { email: 'ada@example.com', password: 'correct horse', name: 'Ada' },
    { email: 'bob@example.com', password: 'pw2', mfa_code: '123456', recovery_codes: ['aaaa-bbbb'] },
    { email: 'new@example.com', password: 'pw3', email_verified: false },
    { email: 'off@example.com', password: 'pw4', disabled: true },
  ],
  sso: [{ domain: 'acme.test', required: true }, { domain: 'saml.test', protocol: 'saml' }],
  workspaces: [{ id: 'w1', name: 'Acme', members: [{ email: 'ada@example.com', role: 'admin' }] }],
  invitations: [{ token: 'inv-1', workspace_id: 'w1', role: 'member', email: 'bob@example.com' }, { token: 'inv-2', workspace_id: 'w1' }],
  notifications: [
    { id: 'n1', kind: 'mention', path: 'A.md', created_at: '2024-01-01T00:00:00Z' },
    { id: 'n2', kind: 'reply', path: 'B.md', created_at: '2024-02-01T00:00:00Z' },
  ],
  oauth_clients: [{ client_id: 'cli', name: 'Claude', redirect_uris: ['https://app.example/cb', 'cursor://oauth/cb'] }],
};

let server;
let base;
serve(state, (started) => ({ server, base } = started));

const call = caller(() => base);

const device = { platform: 'web', name: 'test' };
const login = (email, password) => call('POST', '/v1/auth/login', { body: { email, password, device } });
const sha = (text, enc) => createHash('sha256').update(text).digest(enc);

test('password sign-in refuses with the codes the pages act on', async () => {
  for (const [email, password, status, code] of [
    ['ada@example.com', 'wrong', 401, 'invalid_credentials'],
    ['nobody@example.com', 'x', 401, 'invalid_credentials'],
    ['new@example.com', 'pw3', 403, 'email_not_verified'],
    ['off@example.com', 'pw4', 403, 'account_disabled'],
    ['someone@acme.test', 'x', 403, 'sso_required'],
  ]) {
    const r = await login(email, password);
    assert.deepEqual([r.status, r.json.code], [status, code], email);
  }
  assert.equal((await login('ADA@example.com', 'correct horse')).status, 200);
});

test('a second factor takes the code or a recovery code once, and an unknown attempt is expired', async () => {
  const start = await login('bob@example.com', 'pw2');
  assert.equal(start.status, 202);
  assert.deepEqual(start.json.methods, ['totp', 'recovery_code']);
  const wrong = await call('POST', '/v1/auth/login/2fa', { body: { mfa_token: start.json.mfa_token, recovery_code: 'zzzz' } });
  assert.equal(wrong.json.code, 'invalid_code');
  const right = await call('POST', '/v1/auth/login/2fa', { body: { mfa_token: start.json.mfa_token, recovery_code: ' aaaa-bbbb ' } });
  assert.equal(right.status, 200);
  const again = await login('bob@example.com', 'pw2');
  assert.deepEqual(again.json.methods, ['totp']);
  const expired = await call('POST', '/v1/auth/login/2fa', { body: { mfa_token: 'mfa_gone', code: '123456' } });
  assert.deepEqual([expired.status, expired.json.code], [401, 'invalid_mfa_token']);
});

test('provider sign-in accepts only its own test tokens carrying the hash of the raw nonce', async () => {
  const area = server.areas.auth;
  const idToken = area.mintIdToken({ provider: 'google', email: 'gina@example.com', name: 'Gina', nonce: sha('raw-1', 'hex') });
  const signIn = (path, body) => call('POST', path, { body: { device, ...body } });
  assert.equal((await signIn('/v1/auth/oidc/google', { id_token: idToken, nonce: 'raw-2' })).json.code, 'invalid_token');
  assert.equal((await signIn('/v1/auth/oidc/apple', { id_token: idToken, nonce: 'raw-1' })).json.code, 'invalid_token');
  assert.equal((await signIn('/v1/auth/oidc/google', { id_token: idToken + 'x', nonce: 'raw-1' })).json.code, 'invalid_token');
  const ok = await signIn('/v1/auth/oidc/google', { id_token: idToken, nonce: 'raw-1', workspace_name: 'Gina Co' });
  assert.equal(ok.status, 200);
  assert.equal(ok.json.user.email, 'gina@example.com');
  const ws = await call('GET', '/v1/workspaces', { token: ok.json.access_token });
  assert.deepEqual(ws.json.items.map((w) => [w.name, w.role]), [['Gina Co', 'owner']]);
});

test('the Apple form return goes on to the page with the answer in the fragment', async () => {
  const res = await fetch(base + '/v1/auth/oidc/apple/return', {
    method: 'POST', redirect: 'manual', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ id_token: 't', code: 'c', state: 's', user: JSON.stringify({ name: { firstName: 'Ann', lastName: 'Lee' } }) }),
  });
  assert.equal(res.status, 303);
  assert.equal(res.headers.get('location'), '/auth/apple#id_token=t&code=c&state=s&name=Ann+Lee');
});

test('single sign-on runs through the test identity provider, once per state', async () => {
  const unknown = await call('POST', '/v1/auth/sso/start', { body: { email: 'x@nowhere.test' } });
  assert.equal(unknown.json.code, 'sso_not_configured');
  const start = await call('POST', '/v1/auth/sso/start', { body: { email: 'carl@acme.test' } });
  const idp = await call('GET', new URL(start.json.authorize_url).pathname + new URL(start.json.authorize_url).search);
  const back = new URL(idp.location, base).searchParams;
  const finish = (body) => call('POST', '/v1/auth/sso/finish', { body: { ...body, device } });
  assert.equal((await finish({ state: back.get('state'), code: 'wrong' })).json.code, 'invalid_token');
  const ok = await finish({ state: back.get('state'), code: back.get('code') });
  assert.equal(ok.json.user.email, 'carl@acme.test');
  assert.equal((await finish({ state: back.get('state'), code: back.get('code') })).status, 400);

  const saml = await call('POST', '/v1/auth/sso/start', { body: { email: 'dee@saml.test' } });
  const samlBack = new URL((await call('GET', new URL(saml.json.authorize_url).pathname + new URL(saml.json.authorize_url).search)).location, base);
  assert.equal((await finish({ handoff: samlBack.searchParams.get('handoff') })).status, 200);
});

test('the desktop hand-off code is bound to the PKCE challenge and works once', async () => {
  const ada = await login('ada@example.com', 'correct horse');
  const verifier = 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk';
  const challenge = sha(verifier, 'base64url');
  assert.equal(challenge, 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM');
  const { json: { code } } = await call('POST', '/v1/auth/app-handoff', { token: ada.json.access_token, body: { code_challenge: challenge } });
  assert.match(code, /^kv_ah_[A-Za-z0-9_-]{20,100}$/);
  const wrong = await call('POST', '/v1/auth/app-handoff/finish', { body: { code, code_verifier: verifier + 'x', device } });
  assert.equal(wrong.json.code, 'invalid_token');
  // A wrong verifier used the code up.
  const late = await call('POST', '/v1/auth/app-handoff/finish', { body: { code, code_verifier: verifier, device } });
  assert.equal(late.status, 400);
  const second = await call('POST', '/v1/auth/app-handoff', { token: ada.json.access_token, body: { code_challenge: challenge } });
  const ok = await call('POST', '/v1/auth/app-handoff/finish', { body: { code: second.json.code, code_verifier: verifier, device } });
  assert.equal(ok.json.user.email, 'ada@example.com');
});

test('sign-up, confirmation and reset go through mailed one-time tokens', async () => {
  const taken = await call('POST', '/v1/auth/signup', { body: { email: 'ada@example.com', password: 'long enough pw' } });
  assert.deepEqual([taken.status, taken.json.errors[0].field], [409, 'email']);
  const weak = await call('POST', '/v1/auth/signup', { body: { email: 'eve@example.com', password: 'short' } });
  assert.deepEqual([weak.status, weak.json.errors[0].field], [422, 'password']);
  assert.equal((await call('POST', '/v1/auth/signup', { body: { email: 'eve@example.com', password: 'long enough pw' } })).status, 201);
  assert.equal((await login('eve@example.com', 'long enough pw')).json.code, 'email_not_verified');
  assert.equal((await call('POST', '/v1/auth/verify-email/resend', { body: { email: 'nobody@example.com' } })).status, 202);
  assert.equal((await call('POST', '/v1/auth/verify-email/resend', { body: { email: 'eve@example.com' } })).status, 202);
  const mails = server.areas.auth.outbox.filter((m) => m.to === 'eve@example.com');
  assert.equal(mails.length, 2);
  assert.equal((await call('POST', '/v1/auth/verify-email', { body: { token: mails[1].token } })).status, 204);
  assert.equal((await call('POST', '/v1/auth/verify-email', { body: { token: mails[1].token } })).json.code, 'invalid_token');
  const session = await login('eve@example.com', 'long enough pw');
  assert.equal(session.status, 200);

  await call('POST', '/v1/auth/password-reset', { body: { email: 'eve@example.com' } });
  const reset = server.areas.auth.outbox.find((m) => m.kind === 'reset');
  assert.equal((await call('POST', '/v1/auth/password-reset/confirm', { body: { token: reset.token, password: 'short' } })).status, 422);
  assert.equal((await call('POST', '/v1/auth/password-reset/confirm', { body: { token: reset.token, password: 'a brand new one' } })).status, 204);
  assert.equal((await call('GET', '/v1/me', { token: session.json.access_token })).status, 401);
  assert.equal((await login('eve@example.com', 'a brand new one')).status, 200);
});

test('step-up confirms the password (and code) of the session', async () => {
  const bob = await login('bob@example.com', 'pw2');
  const tokens = await call('POST', '/v1/auth/login/2fa', { body: { mfa_token: bob.json.mfa_token, code: '123456' } });
  const token = tokens.json.access_token;
  assert.equal((await call('POST', '/v1/auth/step-up', { token, body: { password: 'pw2' } })).json.code, 'invalid_credentials');
  assert.equal((await call('POST', '/v1/auth/step-up', { token, body: { password: 'pw2', code: '123456' } })).status, 204);
  assert.ok(server.areas.auth.stepUps.has(token));
});

test('notifications list newest first with the unread count, and an empty list marks all read', async () => {
  const ada = await login('ada@example.com', 'correct horse');
  const token = ada.json.access_token;
  const list = await call('GET', '/v1/me/notifications', { token });
  assert.deepEqual([list.json.items.map((n) => n.id), list.json.unread], [['n2', 'n1'], 2]);
  await call('POST', '/v1/me/notifications/read', { token, body: { ids: ['n1'] } });
  assert.equal((await call('GET', '/v1/me/notifications', { token })).json.unread, 1);
  await call('POST', '/v1/me/notifications/read', { token, body: { ids: [] } });
  assert.equal((await call('GET', '/v1/me/notifications', { token })).json.unread, 0);
});

test('invitations preview signed out and join the invited address only', async () => {
  const preview = await call('POST', '/v1/invitations/preview', { body: { token: 'inv-1' } });
  assert.deepEqual(preview.json, { workspace_name: 'Acme', role: 'member', email: 'bob@example.com' });
  assert.equal((await call('POST', '/v1/invitations/preview', { body: { token: 'nope' } })).json.code, 'invalid_token');
  const ada = await login('ada@example.com', 'correct horse');
  const other = await call('POST', '/v1/invitations/accept', { token: ada.json.access_token, body: { token: 'inv-1' } });
  assert.equal(other.status, 403);
  const open = await call('POST', '/v1/invitations/accept', { token: ada.json.access_token, body: { token: 'inv-2' } });
  assert.deepEqual(open.json, { id: 'w1', name: 'Acme', role: 'admin' });
  assert.equal((await call('POST', '/v1/invitations/preview', { body: { token: 'inv-2' } })).status, 400);
});

test('a new vault needs a name and joins its maker\'s list', async () => {
  const ada = await login('ada@example.com', 'correct horse');
  const token = ada.json.access_token;
  const blank = await call('POST', '/v1/vaults', { token, body: { name: '   ' } });
  assert.deepEqual([blank.status, blank.json.errors[0].field], [422, 'name']);
  const made = await call('POST', '/v1/vaults', { token, body: { name: ' Research ' } });
  assert.equal(made.json.name, 'Research');
  const list = await call('GET', '/v1/vaults', { token });
  assert.deepEqual(list.json.items.map((v) => v.name), ['Research']);
  const other = await login('new@example.com', 'pw3');
  assert.equal(other.status, 403);
});

test('consent reports request errors to the app, refuses unknown apps, and answers decisions', async () => {
  const ada = await login('ada@example.com', 'correct horse');
  const token = ada.json.access_token;
  const req = { client_id: 'cli', redirect_uri: 'cursor://oauth/cb', response_type: 'code', scope: 'vaults:read kb:query',
    state: 'st', code_challenge: 'x'.repeat(43), code_challenge_method: 'S256' };
  const info = await call('GET', '/v1/oauth/consent?' + new URLSearchParams(req), { token });
  assert.deepEqual(info.json, { client_name: 'Claude', redirect_host: 'oauth', scopes: ['vaults:read', 'kb:query'] });
  const noPkce = await call('GET', '/v1/oauth/consent?' + new URLSearchParams({ ...req, code_challenge: '' }), { token });
  assert.match(noPkce.json.error_redirect, /^cursor:\/\/oauth\/cb\?error=invalid_request/);
  const unknown = await call('GET', '/v1/oauth/consent?' + new URLSearchParams({ ...req, client_id: '' }), { token });
  assert.deepEqual([unknown.status, unknown.json.code], [400, 'invalid_client']);
  const elsewhere = await call('GET', '/v1/oauth/consent?' + new URLSearchParams({ ...req, redirect_uri: 'https://evil.example/cb' }), { token });
  assert.equal(elsewhere.json.code, 'invalid_redirect_uri');
  const allow = await call('POST', '/v1/oauth/consent', { token, body: { request: req, approve: true, scopes: ['kb:query'], vault_ids: [] } });
  assert.match(allow.json.redirect_to, /^cursor:\/\/oauth\/cb\?code=kv_oc_[^&]+&state=st$/);
  const deny = await call('POST', '/v1/oauth/consent', { token, body: { request: req, approve: false, scopes: [], vault_ids: [] } });
  assert.equal(deny.json.redirect_to, 'cursor://oauth/cb?error=access_denied&state=st');
});
