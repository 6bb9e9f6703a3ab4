// Integrations of a vault: admins only, secrets answered once, the own set-up's values and readiness,
// the server's own bots with link codes, triggers and their test deliveries, and the control API's
// first-event signal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { caller, serve } from './support.js';

const ADA = { email: 'ada@example.com', password: 'correct horse', name: 'Ada' };
const CY = { email: 'cy@example.com', password: 'member pw', name: 'Cy' };
const state = {
  users: [ADA, CY],
  vaults: [{ id: 'v1', name: 'Notes' }, { id: 'v2', name: 'Team', workspace_id: 'w1' }],
  workspaces: [{ id: 'w1', name: 'Acme', members: [{ email: ADA.email, role: 'admin' }, { email: CY.email, role: 'member' }] }],
  integrations: { webhooks: [{ id: 'h1', vault_id: 'v2', kind: 'zapier', last_inbound_at: '2026-01-01T10:00:00Z' }] },
};

let server;
let base;
serve(state, (started) => ({ server, base } = started));
const call = caller(() => base);

async function signIn(who = ADA) {
  const r = await call('POST', '/v1/auth/login', { body: { email: who.email, password: who.password, device: { platform: 'web' } } });
  assert.equal(r.status, 200);
  return r.json.access_token;
}

const hooks = (vault) => `/v1/vaults/${vault}/webhooks`;

test('only the vault admins see and change its integrations', async () => {
  const cy = await signIn(CY);
  for (const [method, path] of [['GET', hooks('v2')], ['POST', hooks('v2')], ['PATCH', `${hooks('v2')}/h1`], ['DELETE', `${hooks('v2')}/h1`]]) {
    const r = await call(method, path, { token: cy, body: method === 'GET' || method === 'DELETE' ? undefined : { kind: 'zapier' } });
    assert.deepEqual([r.status, r.json.code], [403, 'forbidden'], `${method} ${path}`);
  }
  const ada = await signIn();
  const { json } = await call('GET', hooks('v2'), { token: ada });
  assert.deepEqual(json.items.map((h) => [h.id, h.kind, h.ready, h.last_inbound_at]), [['h1', 'zapier', true, '2026-01-01T10:00:00Z']]);
  assert.equal((await call('GET', `${hooks('v1')}/h1`, { token: ada })).status, 404);
});

test('an automation tool gets its action key once, at creation and when asked for a new one', async () => {
  const token = await signIn();
  const made = await call('POST', hooks('v1'), { token, body: { kind: 'make', events: [], actions: ['create', 'read'] } });
  assert.equal(made.status, 201);
  const { webhook, action_key: key } = made.json;
  assert.match(key, /^kvk_/);
  assert.deepEqual([webhook.ready, webhook.korvel_bot, webhook.actions, webhook.events], [true, false, ['create', 'read'], []]);
  assert.equal(webhook.inbound_url, `${base}/v1/webhooks/${webhook.id}/inbound`);
  const listed = await call('GET', hooks('v1'), { token });
  assert.ok(!listed.text.includes(key));
  const rotated = await call('PATCH', `${hooks('v1')}/${webhook.id}`, { token, body: { rotate_action_key: true } });
  assert.match(rotated.json.action_key, /^kvk_/);
  assert.notEqual(rotated.json.action_key, key);
  const read = await call('GET', `${hooks('v1')}/${webhook.id}`, { token });
  assert.equal(read.json.action_key, undefined);
  assert.equal((await call('POST', hooks('v1'), { token, body: { kind: 'ntfy' } })).json.errors[0].field, 'kind');
});

test('an own set-up is ready once every value is given, and each value is checked', async () => {
  server.reset({ ...structuredClone(state), integrations: { bots: [] } });
  const token = await signIn();
  const made = await call('POST', hooks('v1'), { token, body: { kind: 'discord', events: [], actions: ['create'] } });
  const { webhook } = made.json;
  assert.deepEqual([webhook.ready, webhook.korvel_bot, made.json.action_key], [false, false, undefined]);
  const path = `${hooks('v1')}/${webhook.id}`;
  const refusals = [
    [{ application_id: '12ab' }, 'application_id'],
    [{ public_key: 'xyz' }, 'public_key'],
    [{ chat_id: '-100' }, 'chat_id'],
    [{ events: ['note.created'] }, 'events'],
    [{ actions: ['meeting'] }, 'actions'],
    [{ folder: '../up' }, 'folder'],
  ];
  for (const [body, field] of refusals) {
    const r = await call('PATCH', path, { token, body });
    assert.deepEqual([r.status, r.json.errors[0].field], [422, field], JSON.stringify(body));
  }
  const partial = await call('PATCH', path, { token, body: { application_id: '123456789012345678', public_key: 'a'.repeat(64) } });
  assert.equal(partial.json.webhook.ready, false);
  const done = await call('PATCH', path, { token, body: { bot_token: ' secret-bot-token ' } });
  assert.equal(done.json.webhook.ready, true);
  assert.equal((await call('GET', '/_test/integrations')).json.webhooks[0].inbound.bot_token, 'secret-bot-token');
});

test("the server's own bot connects a chat with a one-time code, and a chat can be disconnected", async () => {
  const token = await signIn();
  const { webhook } = (await call('POST', hooks('v1'), { token, body: { kind: 'telegram', events: [], actions: ['capture'] } })).json;
  assert.deepEqual([webhook.korvel_bot, webhook.ready, webhook.chats, webhook.inbound_url], [true, false, [], undefined]);
  const path = `${hooks('v1')}/${webhook.id}`;
  const code = (await call('POST', `${path}/connect`, { token })).json;
  assert.match(code.code, /^[A-Za-z0-9]{5}-?[A-Za-z0-9]{5}$/);
  assert.ok(code.url.endsWith(code.code) && code.group_url.endsWith(code.code));
  assert.ok(Date.parse(code.expires_at) > Date.now() + 29 * 60_000);
  const linked = await call('POST', '/_test/integrations/link', { body: { code: code.code, chat: { name: 'Family' } } });
  assert.equal(linked.json.webhook_id, webhook.id);
  assert.equal((await call('POST', '/_test/integrations/link', { body: { code: code.code } })).status, 404, 'a code works once');
  const read = (await call('GET', path, { token })).json;
  assert.deepEqual([read.ready, read.chats.map((c) => c.name)], [true, ['Family']]);
  assert.equal((await call('DELETE', `${path}/chats/${read.chats[0].id}`, { token })).status, 204);
  assert.equal((await call('GET', path, { token })).json.ready, false);
});

test('triggers need an address first, show it masked, and their test delivery ends as the test asks', async () => {
  const token = await signIn();
  const path = `${hooks('v2')}/h1`;
  assert.equal((await call('POST', `${path}/test`, { token })).json.code, 'nothing_to_test');
  assert.equal((await call('PATCH', path, { token, body: { events: ['note.created'] } })).json.errors[0].field, 'url');
  assert.equal((await call('PATCH', path, { token, body: { events: ['note.updated'], url: 'https://x.test/h' } })).json.errors[0].field, 'events');
  const set = await call('PATCH', path, { token, body: { events: ['note.created', 'note.deleted'], url: 'https://hooks.zapier.com/hooks/catch/1/abc', rotate_secret: true } });
  assert.match(set.json.secret, /^kvsig_/);
  assert.equal(set.json.webhook.url, 'https://hooks.zapier.com/…');
  const later = await call('PATCH', path, { token, body: { events: ['note.moved'] } });
  assert.deepEqual([later.json.secret, later.json.webhook.events], [undefined, ['note.moved']]);

  const outcomes = [];
  for (const mode of ['succeed', 'fail', 'stall']) {
    await call('POST', '/_test/integrations', { body: { deliveries: mode } });
    const { id } = (await call('POST', `${path}/test`, { token })).json;
    const items = (await call('GET', `${path}/deliveries?limit=10`, { token })).json.items;
    const d = items.find((x) => x.id === id);
    outcomes.push([mode, d.state, d.attempts]);
  }
  assert.deepEqual(outcomes, [['succeed', 'succeeded', 1], ['fail', 'failed', 1], ['stall', 'pending', 0]]);
});

test('the first event, a switch and a removal', async () => {
  const token = await signIn();
  const path = `${hooks('v2')}/h1`;
  const before = Date.now();
  const fired = await call('POST', '/_test/integrations/inbound', { body: { webhook_id: 'h1' } });
  assert.ok(Date.parse(fired.json.last_inbound_at) >= before - 1000);
  assert.equal((await call('GET', path, { token })).json.last_inbound_at, fired.json.last_inbound_at);
  assert.equal((await call('PATCH', path, { token, body: { active: false } })).json.webhook.active, false);
  assert.equal((await call('DELETE', path, { token })).status, 204);
  assert.deepEqual((await call('GET', hooks('v2'), { token })).json.items, []);
});
