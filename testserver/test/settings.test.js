// The account settings areas: profile and photo, export and deletion, password, two-step
// verification, devices, connected apps, personal tokens and notification settings, with the step-up
// refusals of every sensitive change.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { caller, serve } from './support.js';

const ADA = { email: 'ada@example.com', password: 'correct horse', name: 'Ada' };
const state = {
  users: [ADA, { email: 'cy@example.com', password: 'company pw', name: 'Cy' }],
  workspaces: [{ id: 'w1', name: 'Acme', members: [{ email: 'cy@example.com', role: 'member' }, { email: ADA.email, role: 'guest' }] }],
  devices: [{ email: ADA.email, name: 'Work laptop', platform: 'macos', app_version: '1.4.0', last_seen_at: '2024-04-01T09:00:00Z' }],
  connected_apps: [{ id: 'g1', email: ADA.email, client_name: 'Claude', scopes: ['vaults:read'] }],
  pats: [{ token: 'kv_pat_existing_token_value', name: 'CI', scopes: ['sync'] }],
};

let server;
let base;
serve(state, (started) => ({ server, base } = started));
const call = caller(() => base);

async function signIn(who = ADA) {
  const r = await call('POST', '/v1/auth/login', { body: { email: who.email, password: who.password, device: { platform: 'web', name: 'Chrome' } } });
  assert.equal(r.status, 200);
  return r.json.access_token;
}

const stepUp = (token, password = ADA.password) => call('POST', '/v1/auth/step-up', { token, body: { password } });

test('every sensitive change asks for step-up first and goes through after it', async () => {
  const token = await signIn();
  const sensitive = [
    ['POST', '/v1/me/password', { password: 'a much longer pass' }],
    ['POST', '/v1/me/2fa/totp', undefined],
    ['POST', '/v1/me/2fa/recovery-codes', undefined],
    ['DELETE', '/v1/me/2fa', undefined],
    ['POST', '/v1/me/tokens', { name: 'bot', scopes: ['vaults:read'] }],
    ['DELETE', '/v1/me', undefined],
  ];
  for (const [method, path, body] of sensitive) {
    const r = await call(method, path, { token, body });
    assert.deepEqual([r.status, r.json?.code], [403, 'step_up_required'], `${method} ${path}`);
  }
  assert.equal((await stepUp(token, 'wrong')).json.code, 'invalid_credentials');
  assert.equal((await stepUp(token)).status, 204);
  assert.equal((await call('POST', '/v1/me/password', { token, body: { password: 'short' } })).json.code, 'weak_password');
  assert.equal((await call('POST', '/v1/me/password', { token, body: { password: 'a much longer pass' } })).status, 204);
  assert.equal(server.state.users[0].password, 'a much longer pass');
});

test('a new password signs out the other devices and keeps this one', async () => {
  const other = await signIn();
  const token = await signIn();
  await stepUp(token);
  await call('POST', '/v1/me/password', { token, body: { password: 'a much longer pass' } });
  assert.equal((await call('GET', '/v1/me', { token: other })).status, 401);
  const { json } = await call('GET', '/v1/me/devices', { token });
  assert.deepEqual(json.items.map((d) => [d.name, d.current]), [['Chrome', true]]);
});

test('two-step verification: set-up, a wrong and a right code, new codes, turning it off', async () => {
  const token = await signIn();
  await stepUp(token);
  const setup = await call('POST', '/v1/me/2fa/totp', { token });
  assert.match(setup.json.secret, /^[A-Z2-7]{32}$/);
  assert.equal(setup.json.otpauth_uri, `otpauth://totp/Korvel%3Aada%40example.com?secret=${setup.json.secret}&issuer=Korvel`);
  const wrong = await call('POST', '/v1/me/2fa/totp/confirm', { token, body: { code: '000000' } });
  assert.deepEqual([wrong.status, wrong.json.code], [422, 'invalid_code']);
  const right = await call('POST', '/v1/me/2fa/totp/confirm', { token, body: { code: '123456' } });
  assert.equal(right.json.recovery_codes.length, 8);
  assert.equal((await call('GET', '/v1/me', { token })).json.two_factor_enabled, true);
  // Step-up now needs the code as well.
  assert.equal((await stepUp(token)).json.code, 'invalid_credentials');
  assert.equal((await call('POST', '/v1/auth/step-up', { token, body: { password: ADA.password, code: '123456' } })).status, 204);
  const renewed = await call('POST', '/v1/me/2fa/recovery-codes', { token });
  assert.notDeepEqual(renewed.json.recovery_codes, right.json.recovery_codes);
  assert.equal((await call('DELETE', '/v1/me/2fa', { token })).status, 204);
  assert.equal((await call('GET', '/v1/me', { token })).json.two_factor_enabled, false);
  assert.equal((await call('POST', '/v1/me/2fa/totp/confirm', { token, body: { code: '123456' } })).json.code, 'no_setup');
});

test('devices: listed with the current one marked, signed out one by one or all others', async () => {
  const token = await signIn();
  const list = async () => (await call('GET', '/v1/me/devices', { token })).json.items;
  const before = await list();
  assert.deepEqual(before.map((d) => [d.name, d.platform, d.app_version, d.current]), [
    ['Work laptop', 'macos', '1.4.0', false],
    ['Chrome', 'web', undefined, true],
  ]);
  assert.equal(before[0].last_seen_at, '2024-04-01T09:00:00Z');
  assert.equal((await call('DELETE', '/v1/me/devices/nope', { token })).status, 404);
  assert.equal((await call('DELETE', `/v1/me/devices/${before[0].id}`, { token })).status, 204);
  assert.equal((await list()).length, 1);
  await signIn();
  assert.equal((await call('POST', '/v1/me/devices/sign-out-others', { token })).status, 204);
  assert.deepEqual((await list()).map((d) => d.current), [true]);
  // Signing out this device ends its own session.
  assert.equal((await call('DELETE', `/v1/me/devices/${before[1].id}`, { token })).status, 204);
  assert.equal((await call('GET', '/v1/me/devices', { token })).status, 401);
});

test('a personal token is answered once, works as a token, is never listed with its value and can be revoked', async () => {
  const token = await signIn();
  await stepUp(token);
  for (const body of [{ name: '   ', scopes: ['sync'] }, { name: 'x'.repeat(101), scopes: ['sync'] }, { name: 'bot', scopes: [] }, { name: 'bot', scopes: ['admin'] }]) {
    assert.equal((await call('POST', '/v1/me/tokens', { token, body })).json.code, 'validation_failed', JSON.stringify(body));
  }
  const made = await call('POST', '/v1/me/tokens', { token, body: { name: ' bot ', scopes: ['vaults:read', 'sync'] } });
  assert.equal(made.status, 201);
  assert.match(made.json.value, /^kv_pat_[A-Za-z0-9_-]{32}$/);
  assert.equal(made.json.prefix, made.json.value.slice(0, 12));
  const listed = (await call('GET', '/v1/me/tokens', { token })).json.items;
  assert.deepEqual(listed.map((p) => [p.name, p.scopes]), [['CI', ['sync']], ['bot', ['vaults:read', 'sync']]]);
  assert.ok(!JSON.stringify(listed).includes(made.json.value));
  assert.equal((await call('GET', '/v1/vaults', { token: made.json.value })).status, 200);
  assert.equal((await call('DELETE', `/v1/me/tokens/${made.json.id}`, { token })).status, 204);
  assert.equal((await call('GET', '/v1/vaults', { token: made.json.value })).status, 401);
});

test('connected apps are listed and disconnected', async () => {
  const token = await signIn();
  const list = async () => (await call('GET', '/v1/me/connected-apps', { token })).json.items;
  assert.deepEqual(await list(), [{ id: 'g1', client_name: 'Claude', scopes: ['vaults:read'], vault_ids: [] }]);
  assert.equal((await call('DELETE', '/v1/me/connected-apps/g1', { token })).status, 204);
  assert.deepEqual(await list(), []);
  assert.equal((await call('DELETE', '/v1/me/connected-apps/g1', { token })).status, 404);
});

test('profile: the name is trimmed and capped, a photo must be JPEG and is served back, removal forgets it', async () => {
  const token = await signIn();
  assert.equal((await call('PATCH', '/v1/me', { token, body: { name: '  Ada L.  ' } })).json.name, 'Ada L.');
  assert.equal((await call('PATCH', '/v1/me', { token, body: { name: 'x'.repeat(201) } })).json.code, 'validation_failed');
  assert.equal((await call('PUT', '/v1/me/avatar', { token, raw: Buffer.from('GIF89a') })).json.code, 'invalid_image');
  const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]);
  const first = await call('PUT', '/v1/me/avatar', { token, raw: jpeg });
  const second = await call('PUT', '/v1/me/avatar', { token, raw: jpeg });
  assert.notEqual(first.json.avatar_url, second.json.avatar_url);
  const photo = await fetch(base + second.json.avatar_url);
  assert.deepEqual([photo.status, Buffer.from(await photo.arrayBuffer())], [200, jpeg]);
  assert.equal((await call('DELETE', '/v1/me/avatar', { token })).status, 204);
  assert.equal((await call('GET', '/v1/me', { token })).json.avatar_url, null);
});

test('the download of everything names its file; a company account cannot delete itself, a guest can', async () => {
  const token = await signIn();
  const zip = await call('GET', '/v1/me/export', { token });
  assert.equal(zip.headers.get('content-disposition'), 'attachment; filename="korvel-export-2024-05-01.zip"');

  const cy = await signIn({ email: 'cy@example.com', password: 'company pw' });
  await stepUp(cy, 'company pw');
  assert.equal((await call('DELETE', '/v1/me', { token: cy })).json.code, 'company_account');
  await stepUp(token);
  assert.equal((await call('DELETE', '/v1/me', { token })).status, 204);
  assert.equal((await call('GET', '/v1/me', { token })).status, 401);
  assert.ok(!server.state.users.some((u) => u.email === ADA.email));
});

test('notification settings keep the whole record and refuse an e-mail member without every flag', async () => {
  const token = await signIn();
  const initial = (await call('GET', '/v1/me/notification-settings', { token })).json;
  assert.deepEqual(initial.email, { comment: true, share: true, mention: true, resolved: true });
  const next = { ...initial, email: { ...initial.email, mention: false } };
  assert.deepEqual((await call('PUT', '/v1/me/notification-settings', { token, body: next })).json, next);
  assert.deepEqual((await call('GET', '/v1/me/notification-settings', { token })).json, next);
  const bad = await call('PUT', '/v1/me/notification-settings', { token, body: { email: { comment: true } } });
  assert.equal(bad.json.code, 'validation_failed');
});
