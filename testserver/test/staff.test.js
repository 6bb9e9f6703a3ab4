// The staff console's endpoints: who the server lets in, the lists and pages, and every change with
// its entry in the staff log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { caller, serve } from './support.js';

const DAY = 86_400_000;
const ago = (days) => new Date(Date.now() - days * DAY).toISOString();

const state = {
  users: [
    { id: 'u-staff', email: 'sam@korvel.test', password: 'pw', name: 'Sam', admin: true, mfa_code: '123456', created_at: ago(400), last_seen_at: ago(0.1) },
    { id: 'u-ada', email: 'ada@example.com', password: 'pw', name: 'Ada', created_at: ago(2), last_seen_at: ago(3) },
    { id: 'u-bob', email: 'bob@example.com', password: 'pw', name: 'Bob', created_at: ago(20), locked: true, email_verified: false, mfa_code: '999999' },
    { id: 'u-gone', email: 'gone@example.com', password: 'pw', created_at: ago(90), deleted_at: ago(5) },
    { id: 'u-no2fa', email: 'nora@korvel.test', password: 'pw', admin: true, created_at: ago(400) },
    { id: 'u-unconf', email: 'uma@korvel.test', password: 'pw', admin: true, mfa_code: '1', email_verified: false, created_at: ago(400) },
    { id: 'u-off', email: 'otto@korvel.test', password: 'pw', admin: true, mfa_code: '1', disabled: true, created_at: ago(400) },
  ],
  pats: ['staff', 'ada', 'bob', 'no2fa', 'unconf', 'off'].map((who) => ({ token: `pat-${who}`, user_id: `u-${who}` })),
  vaults: [
    { id: 'v1', name: 'Research', owner_id: 'u-ada', files: 3, notes: 2, storage_bytes: 3000, head_seq: 7 },
    { id: 'v2', name: 'Handbook', workspace_id: 'w1', files: 1, notes: 1, storage_bytes: 500 },
    { id: 'v3', name: 'Old', owner_id: 'u-bob', deleted_at: ago(1), purge_after: ago(-29) },
  ],
  workspaces: [{ id: 'w1', name: 'Acme Corp', created_at: ago(50), members: [
    { user_id: 'u-ada', role: 'owner', joined_at: ago(50) }, { email: 'bob@example.com', role: 'guest', status: 'invited' },
  ] }],
  devices: [
    { id: 'd1', user_id: 'u-ada', name: 'Laptop', platform: 'macos', app_version: '1.2.0', last_seen_at: ago(1), last_ip: '203.0.113.9' },
    { id: 'd2', user_id: 'u-ada', name: 'Phone', platform: 'ios', last_seen_at: ago(40), revoked_at: ago(40) },
  ],
  audit_events: [
    { id: 'e1', at: ago(3), actor_id: 'u-ada', actor_email: 'ada@example.com', action: 'auth.login', metadata: {} },
    { id: 'e2', at: ago(2), actor_id: 'u-staff', actor_email: 'sam@korvel.test', action: 'admin.user.unlock', metadata: { user_id: 'u-ada' } },
    { id: 'e3', at: ago(1), actor_id: 'u-ada', actor_email: 'ada@example.com', action: 'vault.create', metadata: { vault: 'Research' } },
  ],
  support_messages: [
    { id: 's1', created_at: ago(3), topic: 'bug', name: 'Lin', email: 'lin@example.com', message: 'It broke' },
    { id: 's2', created_at: ago(1), topic: 'billing', name: 'Kim', email: 'kim@example.com', message: 'Invoice?' },
    { id: 's3', created_at: ago(2), topic: 'other', name: 'Max', email: 'max@example.com', message: 'Done', status: 'closed',
      closed_at: ago(1), closed_by: 'sam@korvel.test' },
  ],
  storage: { counted_bytes: 1, counted_at: '2024-01-01T00:00:00Z', owners: 1, blob_bytes: 1, blobs: 1, top: [] },
};

let server;
let base;
serve(state, (started) => ({ server, base } = started));

const call = caller(() => base, { token: 'pat-staff' });
const events = () => server.areas.staff.events.filter((e) => e.actor_id === 'u-staff' && e.id.length > 2);

test('only active staff with a second factor and a confirmed address get in', async () => {
  for (const [token, status, code] of [
    [undefined, 401, 'unauthorized'],
    ['pat-ada', 403, 'not_admin'],
    ['pat-off', 403, 'not_admin'],
    ['pat-no2fa', 403, 'admin_two_factor_required'],
    ['pat-unconf', 403, 'admin_email_unverified'],
  ]) {
    for (const [method, path] of [['GET', '/v1/admin/overview'], ['GET', '/v1/admin/users/u-ada'], ['PATCH', '/v1/admin/users/u-ada'],
      ['DELETE', '/v1/admin/vaults/v1'], ['PATCH', '/v1/admin/support-messages/s1']]) {
      const r = await call(method, path, { token: token ?? '', body: method === 'GET' ? undefined : { status: 'disabled' } });
      assert.deepEqual([r.status, r.json.code], [status, code], `${token} ${method} ${path}`);
    }
  }
  // Nothing was changed by the refused requests.
  assert.equal(server.state.vaults[0].deleted_at, undefined);
  assert.equal(server.state.users[1].disabled, undefined);
  assert.equal((await call('GET', '/v1/admin/overview')).status, 200);

  server.state.staff_console = false;
  const off = await call('GET', '/v1/admin/overview');
  assert.deepEqual([off.status, off.json.code], [503, 'admin_unavailable']);
});

test('the overview counts accounts, content and sign-ups of the last 30 days', async () => {
  const o = (await call('GET', '/v1/admin/overview')).json;
  assert.deepEqual(
    [o.users_total, o.users_new_1d, o.users_new_7d, o.users_new_30d, o.users_deleted_30d, o.users_active_1d, o.users_active_7d],
    [6, 0, 1, 2, 1, 1, 2],
  );
  assert.deepEqual([o.workspaces_total, o.vaults_total, o.vaults_trash, o.notes_total, o.attachments_total, o.storage_bytes], [1, 2, 1, 3, 1, 3500]);
  assert.deepEqual(o.signups.map((s) => s.count), [1, 1]);
  assert.match(o.signups[0].day, /^\d{4}-\d{2}-\d{2}$/);
  assert.deepEqual(o.platforms, [{ platform: 'macos', count: 1 }]);
});

test('lists search, filter and page with the cursor handed out', async () => {
  const ids = async (path) => (await call('GET', path)).json.items.map((x) => x.id);
  assert.deepEqual(await ids('/v1/admin/users?q=EXAMPLE&status=active'), ['u-ada', 'u-bob']);
  assert.deepEqual(await ids('/v1/admin/users?status=deleted'), ['u-gone']);
  assert.deepEqual(await ids('/v1/admin/workspaces?q=acme-corp'), ['w1']);
  assert.deepEqual(await ids('/v1/admin/vaults?state=trash'), ['v3']);
  assert.deepEqual(await ids('/v1/admin/vaults?q=v2'), ['v2']);

  const first = (await call('GET', '/v1/admin/users?limit=4')).json;
  assert.equal(first.items.length, 4);
  const rest = (await call('GET', `/v1/admin/users?limit=4&cursor=${first.next_cursor}`)).json;
  assert.deepEqual([rest.items.length, rest.next_cursor], [3, undefined]);

  for (const [query, code] of [['limit=0', 'invalid_limit'], ['limit=201', 'invalid_limit'], ['cursor=zz', 'invalid_cursor']]) {
    assert.equal((await call('GET', `/v1/admin/users?${query}`)).json.code, code, query);
  }
  assert.equal((await call('GET', '/v1/admin/vaults?state=gone')).status, 422);
  assert.equal((await call('GET', '/v1/admin/support-messages?status=x')).status, 422);

  const bob = (await call('GET', '/v1/admin/users?q=bob')).json.items[0];
  assert.deepEqual([bob.status, bob.locked, bob.email_verified, bob.vaults], ['active', true, false, 1]);
  const vault = (await call('GET', '/v1/admin/vaults?q=Handbook')).json.items[0];
  assert.deepEqual([vault.owner_type, vault.owner_id, vault.owner_name, vault.files, vault.storage_bytes], ['workspace', 'w1', 'Acme Corp', 1, 500]);
});

test('the account and workspace pages gather vaults, memberships and devices', async () => {
  const ada = (await call('GET', '/v1/admin/users/u-ada')).json;
  assert.deepEqual(ada.user, {
    id: 'u-ada', email: 'ada@example.com', name: 'Ada', admin: false, status: 'active', email_verified: true, locked: false,
    two_factor_enabled: false, created_at: state.users[1].created_at, last_seen_at: state.users[1].last_seen_at,
  });
  assert.equal(ada.storage_bytes, 3000);
  assert.deepEqual(ada.vaults.map((v) => v.id), ['v1']);
  assert.deepEqual(ada.workspaces.map((w) => [w.name, w.role, w.status, w.workspace_deleted]), [['Acme Corp', 'owner', 'active', false]]);
  assert.deepEqual(ada.devices.map((d) => [d.name, d.app_version, d.last_ip, d.active_sessions, !!d.revoked_at]),
    [['Laptop', '1.2.0', '203.0.113.9', 1, false], ['Phone', null, null, 0, true]]);

  const ws = (await call('GET', '/v1/admin/workspaces/w1')).json;
  assert.deepEqual([ws.workspace.slug, ws.workspace.owner_email, ws.workspace.storage_bytes], ['acme-corp', 'ada@example.com', 500]);
  assert.deepEqual(ws.members.map((m) => [m.email, m.role, m.status]), [['ada@example.com', 'owner', 'active'], ['bob@example.com', 'guest', 'invited']]);
  assert.deepEqual(ws.vaults.map((v) => v.id), ['v2']);

  for (const path of ['/v1/admin/users/nope', '/v1/admin/workspaces/nope', '/v1/admin/support-messages/nope']) {
    assert.equal((await call('GET', path)).json.code, 'not_found', path);
  }
});

test('each account change applies exactly one thing and is logged', async () => {
  const patch = (id, body) => call('PATCH', `/v1/admin/users/${id}`, { body });
  for (const body of [{}, { status: 'disabled', unlock: true }, { email_verified: 'true' }, { status: 'deleted' }, { unlock: false }, { constructor: true }]) {
    const r = await patch('u-bob', body);
    assert.deepEqual([r.status, r.json.code], [422, 'validation_failed'], JSON.stringify(body));
  }
  assert.equal((await patch('u-gone', { status: 'active' })).status, 409);

  const verified = await patch('u-bob', { email_verified: true });
  assert.equal(verified.json.user.email_verified, true);
  assert.equal((await patch('u-bob', { unlock: true })).json.user.locked, false);
  assert.equal((await patch('u-bob', { reset_two_factor: true })).json.user.two_factor_enabled, false);
  assert.equal(server.state.users[2].mfa_code, undefined);
  assert.deepEqual(events().map((e) => [e.action, e.metadata.email]), [
    ['admin.user.confirm_email', 'bob@example.com'], ['admin.user.unlock', 'bob@example.com'], ['admin.user.reset_two_factor', 'bob@example.com'],
  ]);
  assert.equal(events()[0].ip, '127.0.0.1');
});

test('disabling signs the account out everywhere and keeps it out until enabled', async () => {
  const device = { platform: 'web', name: 't' };
  const login = () => call('POST', '/v1/auth/login', { token: '', body: { email: 'ada@example.com', password: 'pw', device } });
  const session = (await login()).json.access_token;
  assert.equal((await call('GET', '/v1/me', { token: session })).status, 200);

  const disabled = await call('PATCH', '/v1/admin/users/u-ada', { body: { status: 'disabled' } });
  assert.equal(disabled.json.user.status, 'disabled');
  assert.ok(disabled.json.devices.every((d) => d.active_sessions === 0 && d.revoked_at));
  assert.equal((await call('GET', '/v1/me', { token: session })).status, 401);
  assert.equal((await call('GET', '/v1/me', { token: 'pat-ada' })).status, 401);
  assert.equal((await login()).json.code, 'account_disabled');

  assert.equal((await call('PATCH', '/v1/admin/users/u-ada', { body: { status: 'active' } })).json.user.status, 'active');
  assert.equal((await login()).status, 200);
  assert.deepEqual(events().map((e) => e.action), ['admin.user.disable', 'admin.user.enable']);
});

test('sign-out everywhere ends the sessions and tokens of that account only', async () => {
  const r = await call('POST', '/v1/admin/users/u-ada/sign-out');
  assert.equal(r.status, 204);
  assert.equal((await call('GET', '/v1/me', { token: 'pat-ada' })).status, 401);
  assert.equal((await call('GET', '/v1/me', { token: 'pat-bob' })).status, 200);
  assert.deepEqual(events().map((e) => [e.action, e.metadata.user_id]), [['admin.user.sign_out', 'u-ada']]);
});

test('a vault goes to the trash for 30 days, out of its owner\'s reach, and comes back', async () => {
  const before = Date.now();
  const trashed = await call('DELETE', '/v1/admin/vaults/v1');
  assert.equal(trashed.status, 200);
  const purge = Date.parse(trashed.json.purge_after) - Date.parse(trashed.json.deleted_at);
  assert.equal(purge, 30 * DAY);
  assert.ok(Date.parse(trashed.json.deleted_at) >= before);
  assert.ok(!(await call('GET', '/v1/vaults', { token: 'pat-ada' })).json.items.some((v) => v.id === 'v1'));
  assert.equal((await call('DELETE', '/v1/admin/vaults/v1')).status, 409);

  const restored = await call('POST', '/v1/admin/vaults/v1/restore');
  assert.deepEqual([restored.json.deleted_at, restored.json.purge_after], [null, null]);
  assert.equal((await call('POST', '/v1/admin/vaults/v1/restore')).status, 409);
  assert.equal((await call('DELETE', '/v1/admin/vaults/nope')).status, 404);
  assert.deepEqual(events().map((e) => [e.action, e.metadata.name]), [['admin.vault.trash', 'Research'], ['admin.vault.restore', 'Research']]);
});

test('storage shows the last count until a recount replaces it with live figures', async () => {
  assert.equal((await call('GET', '/v1/admin/storage')).json.counted_at, '2024-01-01T00:00:00Z');
  const recount = await call('POST', '/v1/admin/storage/recount');
  assert.deepEqual(recount.json, { owners: 2 });
  const s = (await call('GET', '/v1/admin/storage')).json;
  assert.deepEqual([s.counted_bytes, s.owners], [3500, 2]);
  assert.deepEqual(s.top.map((o) => [o.owner_type, o.owner_name, o.storage_bytes]), [['user', 'Ada', 3000], ['workspace', 'Acme Corp', 500]]);
  assert.deepEqual(events().map((e) => e.action), ['admin.storage.recount']);
});

test('the support inbox lists by status, newest first, and closes and reopens once each', async () => {
  const ids = async (status) => (await call('GET', `/v1/admin/support-messages${status ? `?status=${status}` : ''}`)).json.items.map((m) => m.id);
  assert.deepEqual(await ids(), ['s2', 's1']);
  assert.deepEqual(await ids('closed'), ['s3']);
  assert.deepEqual(await ids('all'), ['s2', 's3', 's1']);

  for (const body of [{}, { status: 'gone' }, { status: 'closed', extra: 1 }]) {
    assert.equal((await call('PATCH', '/v1/admin/support-messages/s1', { body })).status, 422, JSON.stringify(body));
  }
  const closed = (await call('PATCH', '/v1/admin/support-messages/s1', { body: { status: 'closed' } })).json;
  assert.deepEqual([closed.status, closed.closed_by], ['closed', 'sam@korvel.test']);
  assert.ok(closed.closed_at);
  await call('PATCH', '/v1/admin/support-messages/s1', { body: { status: 'closed' } });
  assert.deepEqual(await ids(), ['s2']);
  const reopened = (await call('PATCH', '/v1/admin/support-messages/s1', { body: { status: 'open' } })).json;
  assert.deepEqual([reopened.status, reopened.closed_at, reopened.closed_by], ['open', null, null]);
  assert.deepEqual(events().map((e) => e.action), ['admin.support.close', 'admin.support.reopen']);
});

test('the staff log holds console changes newest first; an account\'s activity holds what it did and what was done to it', async () => {
  await call('PATCH', '/v1/admin/users/u-ada', { body: { unlock: true } });
  const log = (await call('GET', '/v1/admin/log')).json.items;
  assert.deepEqual(log.map((e) => e.action), ['admin.user.unlock', 'admin.user.unlock']);
  assert.equal(log[1].id, 'e2');

  const activity = async (query = '') => (await call('GET', `/v1/admin/users/u-ada/activity${query}`)).json.items.map((e) => e.id);
  const all = await activity();
  assert.equal(all.length, 4);
  assert.deepEqual(all.slice(1), ['e3', 'e2', 'e1']);
  assert.deepEqual(await activity('?action=vault.'), ['e3']);
  const paged = (await call('GET', '/v1/admin/users/u-ada/activity?limit=3')).json;
  assert.equal(paged.next_cursor, 'c3');
});
