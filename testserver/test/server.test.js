import { test } from 'node:test';
import assert from 'node:assert/strict';
import { caller, serve } from './support.js';

const state = {
  users: [
    { email: 'ada@example.com', password: 'pw' },
    { email: 'bob@example.com', password: 'pw2', mfa_code: '123456' },
  ],
  pats: [{ token: 'kv_pat_robot' }],
  vaults: [
    { name: 'A' }, { name: 'B' }, { name: 'C' },
    { name: 'Gone', deleted_at: '2026-02-01T00:00:00Z' },
  ],
  page_size: 2,
};

let server;
let base;

serve(state, (started) => ({ server, base } = started));

const call = caller(() => base, { rawType: 'application/json' });

const device = { platform: 'cli', name: 'test' };

test('login, refresh with rotation, and refusal of a reused refresh token', async () => {
  const bad = await call('POST', '/v1/auth/login', { body: { email: 'ada@example.com', password: 'no', device } });
  assert.equal(bad.status, 401);
  assert.equal(bad.type, 'application/problem+json');
  assert.equal(bad.json.code, 'invalid_credentials');

  const ok = await call('POST', '/v1/auth/login', { body: { email: 'ADA@example.com', password: 'pw', device } });
  assert.equal(ok.status, 200);
  assert.match(ok.json.access_token, /^at_/);
  assert.equal(ok.json.user.email, 'ada@example.com');
  const first = ok.json.refresh_token;

  const r1 = await call('POST', '/v1/auth/refresh', { body: { refresh_token: first } });
  assert.equal(r1.status, 200);
  assert.notEqual(r1.json.refresh_token, first);
  assert.equal(r1.json.device_id, ok.json.device_id);

  const reused = await call('POST', '/v1/auth/refresh', { body: { refresh_token: first } });
  assert.equal(reused.status, 401);
  assert.equal(reused.json.code, 'refresh_token_reused');
  // The whole sign-in ended: the newest token no longer works either.
  const after = await call('POST', '/v1/auth/refresh', { body: { refresh_token: r1.json.refresh_token } });
  assert.equal(after.status, 401);
  const access = await call('GET', '/v1/vaults', { token: r1.json.access_token });
  assert.equal(access.status, 401);
});

test('second factor', async () => {
  const start = await call('POST', '/v1/auth/login', { body: { email: 'bob@example.com', password: 'pw2', device } });
  assert.equal(start.status, 202);
  assert.deepEqual(start.json.methods, ['totp']);
  const wrong = await call('POST', '/v1/auth/login/2fa', { body: { mfa_token: start.json.mfa_token, code: '000000' } });
  assert.equal(wrong.status, 401);
  assert.equal(wrong.json.code, 'invalid_code');
  const right = await call('POST', '/v1/auth/login/2fa', { body: { mfa_token: start.json.mfa_token, code: '123456' } });
  assert.equal(right.status, 200);
  assert.equal(right.json.user.two_factor_enabled, true);
  const again = await call('POST', '/v1/auth/login/2fa', { body: { mfa_token: start.json.mfa_token, code: '123456' } });
  assert.equal(again.status, 401);
});

test('vault list pages, trash, limits and the request log', async () => {
  const p1 = await call('GET', '/v1/vaults', { token: 'kv_pat_robot' });
  assert.deepEqual(p1.json.items.map((v) => v.name), ['A', 'B']);
  assert.equal(p1.json.next_cursor, 'c2');
  const p2 = await call('GET', '/v1/vaults?cursor=c2', { token: 'kv_pat_robot' });
  assert.deepEqual(p2.json.items.map((v) => v.name), ['C']);
  assert.equal(p2.json.next_cursor, undefined);
  const trash = await call('GET', '/v1/vaults?trash=true&limit=10', { token: 'kv_pat_robot' });
  assert.deepEqual(trash.json.items.map((v) => v.name), ['Gone']);
  assert.equal((await call('GET', '/v1/vaults?limit=0', { token: 'kv_pat_robot' })).status, 400);
  assert.equal((await call('GET', '/v1/vaults')).status, 401);

  const log = (await call('GET', '/_test/requests')).json;
  assert.equal(log.length, 5);
  assert.equal(log[1].query, 'cursor=c2');
  assert.equal(log[0].headers.authorization, 'Bearer kv_pat_robot');
});

test('faults answer, hang or drop once, or for good', async () => {
  await call('POST', '/_test/faults', { body: [
    { path: '/v1/vaults', action: 'html', status: 502 },
    { path: '/v1/auth/*', status: 503, body: { title: 'down' }, contentType: 'application/problem+json', times: 2 },
  ] });
  const html = await call('GET', '/v1/vaults', { token: 'kv_pat_robot' });
  assert.equal(html.status, 502);
  assert.match(html.type, /text\/html/);
  assert.equal((await call('GET', '/v1/vaults', { token: 'kv_pat_robot' })).status, 200);
  for (let i = 0; i < 2; i++) {
    assert.equal((await call('POST', '/v1/auth/refresh', { body: { refresh_token: 'x' } })).status, 503);
  }
  assert.equal((await call('POST', '/v1/auth/refresh', { body: { refresh_token: 'x' } })).json.code, 'invalid_refresh_token');

  await call('POST', '/_test/faults', { body: { path: '/v1/vaults', status: 200, body: { items: [], next_cursor: 'p{n}' }, numbered: true, times: 2 } });
  for (const cursor of ['p1', 'p2']) {
    assert.deepEqual((await call('GET', '/v1/vaults', { token: 'kv_pat_robot' })).json, { items: [], next_cursor: cursor });
  }

  await call('POST', '/_test/faults', { body: { path: '/v1/vaults', action: 'drop' } });
  await assert.rejects(call('GET', '/v1/vaults', { token: 'kv_pat_robot' }));

  await call('POST', '/_test/faults', { body: { path: '/v1/vaults', action: 'hang' } });
  const ac = new AbortController();
  const pending = fetch(base + '/v1/vaults', { signal: ac.signal });
  setTimeout(() => ac.abort(), 50);
  await assert.rejects(pending);
});

test('bad bodies get problem documents', async () => {
  const notJson = await call('POST', '/v1/auth/login', { raw: '{', type: 'application/json' });
  assert.equal(notJson.status, 400);
  assert.equal(notJson.json.code, 'invalid_json');
  const wrongType = await call('POST', '/v1/auth/login', { raw: 'a', type: 'text/plain' });
  assert.equal(wrongType.status, 415);
  const unknown = await call('GET', '/v1/nothing');
  assert.equal(unknown.status, 404);
  assert.equal(unknown.json.status, 404);
  assert.match(unknown.id, /^req-/);
});

test('the web client gets its refresh token as an HttpOnly cookie, and logout ends the device', async () => {
  const web = { 'Content-Type': 'application/json', 'X-Korvel-Client': 'web' };
  const login = await fetch(base + '/v1/auth/login', { method: 'POST', headers: web,
    body: JSON.stringify({ email: 'ada@example.com', password: 'pw', device: { platform: 'web' } }) });
  assert.equal(login.status, 200);
  const body = await login.json();
  assert.equal(body.refresh_token, '');
  const set = login.headers.get('set-cookie');
  assert.match(set, /^korvel_rt=rt_[^;]+; Path=\/v1\/auth; HttpOnly; SameSite=Strict$/);
  const cookie = set.split(';')[0];

  // Without the header the cookie is not read: a desktop or companion client must send its token.
  const plain = await call('POST', '/v1/auth/refresh', { body: { refresh_token: '' } });
  assert.equal(plain.status, 401);

  const refreshed = await fetch(base + '/v1/auth/refresh', { method: 'POST', headers: { ...web, Cookie: cookie },
    body: JSON.stringify({ refresh_token: '' }) });
  assert.equal(refreshed.status, 200);
  const next = await refreshed.json();
  assert.equal(next.refresh_token, '');
  assert.notEqual(refreshed.headers.get('set-cookie').split(';')[0], cookie);

  const out = await fetch(base + '/v1/auth/logout', { method: 'POST', headers: { ...web, Authorization: `Bearer ${next.access_token}` } });
  assert.equal(out.status, 204);
  assert.match(out.headers.get('set-cookie'), /Max-Age=0/);
  const after = await call('GET', '/v1/vaults', { token: next.access_token });
  assert.equal(after.status, 401);
});

test('the desktop program\'s pages may call across origins; other origins are not let read', async () => {
  const preflight = await fetch(base + '/v1/auth/refresh', {
    method: 'OPTIONS',
    headers: { Origin: 'korvel-app://localhost', 'Access-Control-Request-Method': 'POST',
      'Access-Control-Request-Headers': 'content-type,authorization' },
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers.get('access-control-allow-origin'), 'korvel-app://localhost');
  assert.equal(preflight.headers.get('access-control-allow-headers'), 'content-type,authorization');
  assert.equal(server.log.length, 0);

  const answer = await fetch(base + '/v1/vaults', { headers: { Origin: 'korvel-app://localhost' } });
  assert.equal(answer.status, 401);
  assert.equal(answer.headers.get('access-control-allow-origin'), 'korvel-app://localhost');
  assert.equal(answer.headers.get('access-control-allow-credentials'), 'true');

  const elsewhere = await fetch(base + '/v1/vaults', { headers: { Origin: 'https://evil.example' } });
  assert.equal(elsewhere.headers.get('access-control-allow-origin'), null);
});
