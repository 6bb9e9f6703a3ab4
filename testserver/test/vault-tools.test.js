// The vault tools' areas: private and limited folders with the access they give, a note's
// information, the export, sharing and publishing a note, the knowledge base's settings and search,
// Google Drive and Shopify, each with its refusals by role.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { caller, serve } from './support.js';

const users = [
  { id: 'u-olive', email: 'olive@example.com', password: 'x', name: 'Olive' },
  { id: 'u-ada', email: 'ada@example.com', password: 'x', name: 'Ada' },
  { id: 'u-max', email: 'max@example.com', password: 'x', name: 'Max' },
  { id: 'u-gus', email: 'gus@example.com', password: 'x', name: 'Gus' },
];
const token = (id) => `pat-${id}`;
const state = {
  users,
  pats: users.map((u) => ({ token: token(u.id), user_id: u.id })),
  vaults: [
    { id: 'team', name: 'Team notes', workspace_id: 'w1' },
    { id: 'mine', name: 'Mine', owner_id: 'u-olive' },
  ],
  workspaces: [{
    id: 'w1', name: 'Acme',
    members: [{ user_id: 'u-olive', role: 'owner' }, { user_id: 'u-ada', role: 'admin' }, { user_id: 'u-max', role: 'member' }, { user_id: 'u-gus', role: 'guest' }],
  }],
  groups: [{ id: 'g-design', workspace_id: 'w1', name: 'Design', members: ['u-max', 'u-gus'] }],
  grants: [{ id: 'gr1', vault_id: 'team', principal_type: 'group', principal_id: 'g-design', access: 'read', folder: 'Specs' }],
  kb: { vaults: { team: { documents: 4, chunks: 9, pending: 2, failures: [{ path: 'big.pdf', error: 'too large' }] } } },
  drive: { files: [{ id: 'd1', title: 'Q3 [draft]', url: 'https://docs.google.com/document/d/d1', icon_url: 'http://example.com/i.png' }] },
  shopify: {
    links: [{ code: 'good', shop_domain: 'tea.myshopify.com', shop_name: 'Tea Shop', connected_to: 'Other Co' }, { code: 'used', shop_domain: 'x.myshopify.com', shop_name: 'X', used: true }],
    stores: [{ shop_domain: 'old.myshopify.com', shop_name: 'Old', owner_type: 'user', owner_email: 'olive@example.com', status: 'redacted', connected: false, vault_id: 'gone' }],
  },
};

let server;
let base;
serve(state, (started) => ({ server, base } = started));
const call = caller(() => base);
const as = (id) => (method, path, options = {}) => call(method, path, { ...options, token: token(id) });
const olive = as('u-olive');
const ada = as('u-ada');
const max = as('u-max');
const gus = as('u-gus');

async function write(vault, path, content) {
  const [out] = (await call('POST', `/_test/vaults/${vault}/write`, { body: { path, content } })).json;
  return out.results[0].file_id;
}

test('a member keeps a folder private: admins see that it exists and may lift it, but cannot open it', async () => {
  const note = await write('team', 'Journal/today.md', 'dear diary');
  assert.equal((await gus('POST', '/v1/vaults/team/restrictions', { body: { path: 'Journal', private: true } })).status, 403);
  const made = await max('POST', '/v1/vaults/team/restrictions', { body: { path: 'Journal', private: true } });
  assert.equal(made.status, 201);
  assert.equal((await max('POST', '/v1/vaults/team/restrictions', { body: { path: 'Journal', private: true } })).status, 403);

  const mine = (await max('GET', '/v1/vaults/team/access?path=Journal/today.md')).json;
  assert.deepEqual([mine.private, mine.openers.map((o) => [o.kind, o.name]), mine.can_manage], [true, [['owner', 'Max']], false]);
  assert.equal((await max('GET', `/v1/vaults/team/files/${note}/info`)).status, 200);
  assert.equal((await ada('GET', `/v1/vaults/team/files/${note}/info`)).status, 404);
  const seen = (await ada('GET', '/v1/vaults/team/access?path=Journal')).json;
  assert.deepEqual([seen.private, seen.can_make_private, seen.restriction], [true, false, { id: made.json.id, private: true }]);

  assert.equal((await gus('DELETE', `/v1/vaults/team/restrictions/${made.json.id}`)).status, 403);
  assert.equal((await ada('DELETE', `/v1/vaults/team/restrictions/${made.json.id}`)).status, 204);
  assert.equal((await ada('GET', `/v1/vaults/team/files/${note}/info`)).status, 200);
});

test("the vault menu's admins are the vault's: a team granted admin over the whole vault, not over a folder", async () => {
  const canManage = async (who) => (await who('GET', '/v1/vaults/team/access?path=')).json.can_manage;
  assert.equal((await max('GET', '/v1/vaults/team/grants')).status, 403);
  assert.equal((await ada('POST', '/v1/vaults/team/grants', { body: { principal_type: 'group', principal_id: 'g-design', access: 'admin', folder: 'Specs' } })).status, 200);
  assert.deepEqual([(await max('GET', '/v1/vaults/team/grants')).status, await canManage(max)], [403, false]);
  assert.equal((await ada('POST', '/v1/vaults/team/grants', { body: { principal_type: 'group', principal_id: 'g-design', access: 'admin' } })).status, 200);
  assert.deepEqual([(await max('GET', '/v1/vaults/team/grants')).status, await canManage(max)], [200, true]);
  assert.equal((await max('PATCH', '/v1/vaults/team', { body: { name: 'Design notes' } })).status, 200);
});

test('a limited folder opens only for grants at or below it; only admins limit', async () => {
  const inside = await write('team', 'Specs/Deep/plan.md', 'plan');
  assert.equal((await max('POST', '/v1/vaults/team/restrictions', { body: { path: 'Specs/Deep', private: false } })).status, 403);
  assert.equal((await ada('POST', '/v1/vaults/team/restrictions', { body: { path: 'Specs/Deep', private: false } })).status, 201);
  // The team's grant sits above the limit, so it no longer counts; members lose their default access.
  assert.equal((await max('GET', `/v1/vaults/team/files/${inside}/info`)).status, 404);
  const access = (await ada('GET', '/v1/vaults/team/access?path=Specs/Deep/plan.md')).json;
  assert.deepEqual([access.restricted, access.restricted_at, access.can_manage], [true, 'Specs/Deep', true]);
  assert.deepEqual(access.openers.map((o) => o.kind), ['owner', 'admin']);
  const open = (await ada('GET', '/v1/vaults/team/access?path=Specs/a.md')).json;
  assert.deepEqual(open.openers.map((o) => [o.kind, o.name, o.members ?? null, o.folder]), [
    ['owner', 'Olive', null, ''], ['admin', 'Ada', null, ''], ['group', 'Design', 2, 'Specs'],
  ]);
  assert.deepEqual((await gus('GET', '/v1/vaults/team/restrictions')).json.items.map((r) => [r.folder, r.private]), [['Specs/Deep', false]]);
});

test("a note's information: who made and changed it, its size, versions, access and e-mail shares", async () => {
  const id = await write('mine', 'Plan.md', 'one');
  await write('mine', 'Plan.md', 'two two');
  await olive('POST', `/v1/vaults/mine/files/${id}/shares`, { body: { email: 'bob@example.com' } });
  const { json } = await olive('GET', `/v1/vaults/mine/files/${id}/info`);
  assert.equal(json.path, 'Plan.md');
  assert.deepEqual([json.size, json.versions, json.shared_with], [7, 2, ['bob@example.com']]);
  assert.deepEqual(json.created_by, { id: 'u-olive', name: 'Olive', email: 'olive@example.com' });
  assert.deepEqual(json.access.openers.map((o) => [o.kind, o.id]), [['owner', 'u-olive']]);
  assert.equal((await ada('GET', `/v1/vaults/mine/files/${id}/info`)).status, 404);
});

test('the export is a zip of the files the person can open, named after the vault', async () => {
  await write('team', 'a.md', 'alpha');
  await write('team', 'Journal/secret.md', 'hidden');
  await max('POST', '/v1/vaults/team/restrictions', { body: { path: 'Journal', private: true } });
  const r = await fetch(`${base}/v1/vaults/team/export`, { headers: { Authorization: `Bearer ${token('u-ada')}` } });
  assert.equal(r.headers.get('content-disposition'), 'attachment; filename="Team notes.zip"');
  const zip = Buffer.from(await r.arrayBuffer());
  assert.ok(zip.includes('a.md') && zip.includes('alpha'));
  assert.ok(!zip.includes('secret'));
});

test('sharing a note: writers only, addresses checked, one share per address; people come from shared workspaces', async () => {
  const id = await write('team', 'Notes/idea.md', 'idea');
  const shares = `/v1/vaults/team/files/${id}/shares`;
  assert.equal((await gus('POST', shares, { body: { email: 'x@example.com' } })).status, 403);
  for (const [email, status, detail] of [['not an address', 422, 'Enter an email address.'], ['max@example.com', 422, 'This note is already yours.']]) {
    const r = await max('POST', shares, { body: { email } });
    assert.deepEqual([r.status, r.json.errors[0].field, r.json.errors[0].detail], [status, 'email', detail], email);
  }
  assert.equal((await max('POST', shares, { body: { email: ' bob@example.com ' } })).status, 201);
  assert.equal((await max('POST', shares, { body: { email: 'BOB@example.com' } })).status, 409);
  const listed = (await gus('GET', shares)).json.items;
  assert.deepEqual(listed.map((s) => s.email), ['bob@example.com']);
  assert.equal((await max('DELETE', `${shares}/${listed[0].id}`)).status, 204);

  const people = (await max('GET', '/v1/me/people?q=ad')).json.items;
  assert.deepEqual(people.map((p) => p.email), ['ada@example.com']);
});

test('publishing a note: address and password rules, the password kept, replaced or removed', async () => {
  const id = await write('mine', 'Page.md', 'hello');
  const publish = `/v1/vaults/mine/files/${id}/publish`;
  const cases = [
    [{ slug: 'My Page' }, 422, 'slug'],
    [{ slug: 'ok-page', password: 'short' }, 422, 'password'],
  ];
  for (const [body, status, field] of cases) {
    const r = await olive('PUT', publish, { body });
    assert.deepEqual([r.status, r.json.errors?.[0]?.field], [status, field], JSON.stringify(body));
  }
  assert.equal((await olive('PUT', publish, { body: { slug: 'my-page', password: 'secret1' } })).json.protected, true);
  assert.equal((await olive('PUT', publish, { body: { slug: 'my-page' } })).json.protected, true);
  const page = (await olive('PUT', publish, { body: { password: '' } })).json;
  assert.deepEqual([page.slug, page.protected, page.file_id], ['my-page', false, id]);
  assert.deepEqual((await olive('GET', '/v1/vaults/mine/published')).json.items.map((p) => p.slug), ['my-page']);
  assert.equal((await olive('DELETE', publish)).status, 204);
  assert.equal((await olive('DELETE', publish)).status, 404);
  const other = await write('team', 'Shared.md', 'x');
  assert.equal((await gus('PUT', `/v1/vaults/team/files/${other}/publish`, { body: {} })).status, 403);
});

test('knowledge base: admins alone read and change its settings; the status counts the waiting files down', async () => {
  for (const who of [max, gus]) assert.equal((await who('GET', '/v1/vaults/team/kb/settings')).status, 403);
  assert.deepEqual((await ada('GET', '/v1/vaults/team/kb/settings')).json, { included: true, excluded_folders: [], exclude_drive: false });
  assert.equal((await ada('PUT', '/v1/vaults/team/kb/settings', { body: { included: true } })).status, 422);
  const saved = await ada('PUT', '/v1/vaults/team/kb/settings', { body: { included: true, excluded_folders: ['Private'], exclude_drive: true } });
  assert.deepEqual(saved.json, { included: true, excluded_folders: ['Private'], exclude_drive: true });
  const pendings = [];
  for (let i = 0; i < 3; i++) pendings.push((await ada('GET', '/v1/vaults/team/kb/status')).json.pending);
  assert.deepEqual(pendings, [2, 1, 0]);
  assert.equal((await ada('POST', '/v1/vaults/team/kb/reindex')).status, 202);
  assert.equal((await ada('GET', '/v1/vaults/team/kb/status')).json.pending, 4);
});

test('knowledge-base search ranks the paragraphs of synced notes and checks what it is asked', async () => {
  await write('team', 'Garden.md', '# Garden\n\nTomatoes need sun.\n\nWater the roses daily.\n');
  const r = await max('POST', '/v1/kb/search', { body: { query: 'when to water roses', vault_ids: ['team'], limit: 5 } });
  assert.deepEqual(r.json.passages.map((p) => [p.path, p.start_line, p.heading_path, p.text]), [['Garden.md', 5, ['Garden'], 'Water the roses daily.']]);
  assert.equal(r.json.pending, 2);
  assert.equal((await max('POST', '/v1/kb/search', { body: { query: 'x', vault_ids: ['mine'], limit: 5 } })).status, 404);
  assert.equal((await max('POST', '/v1/kb/search', { body: { query: 'x', vault_ids: ['team'], limit: 0 } })).status, 422);
});

test('Google Drive: connecting through the consent page, the picker and references by role', async () => {
  assert.equal((await max('GET', '/v1/drive/picker')).json.code, 'drive_not_connected');
  const { url } = (await max('POST', '/v1/drive/connect')).json;
  const consent = await fetch(url.replace(/^http:\/\/[^/]+/, base), { redirect: 'manual' });
  const back = new URL(consent.headers.get('location'), base);
  assert.equal(back.pathname, '/drive/callback');
  const finish = (code) => max('POST', '/v1/drive/connect/finish', { body: { code, state: back.searchParams.get('state') } });
  assert.equal((await finish('wrong')).json.code, 'drive_login_expired');
  assert.equal((await finish(back.searchParams.get('code'))).status, 200);
  assert.deepEqual((await max('GET', '/v1/drive/connection')).json, { available: true, connected: true, state: 'ok', google_account: 'max@example.com' });
  assert.ok((await max('GET', '/v1/drive/picker')).json.access_token);

  const refs = '/v1/vaults/team/drive-refs';
  assert.equal((await max('POST', refs, { body: { drive_file_id: 'nope' } })).json.code, 'drive_no_access');
  const ref = (await max('POST', refs, { body: { drive_file_id: 'd1' } })).json;
  assert.deepEqual([ref.title, ref.state], ['Q3 [draft]', 'ok']);
  assert.equal((await gus('DELETE', `${refs}/${ref.id}`)).status, 403);
  assert.equal((await gus('GET', refs)).json.items.length, 1);
  assert.equal((await max('DELETE', `${refs}/${ref.id}`)).status, 204);
  assert.equal((await max('DELETE', '/v1/drive/connection')).status, 204);
  assert.equal((await max('GET', '/v1/drive/connection')).json.connected, false);
});

test('Shopify: a link previews the store, connects it once to an allowed owner, and the store can be disconnected', async () => {
  const missing = await ada('GET', '/v1/shopify-links/nope');
  assert.deepEqual([missing.status, missing.json.code], [404, undefined]);
  assert.equal((await ada('GET', '/v1/shopify-links/used')).json.code, 'shopify_link_invalid');
  const preview = (await ada('GET', '/v1/shopify-links/good')).json;
  assert.deepEqual(preview.owners.map((o) => [o.type, o.id]), [['workspace', 'w1'], ['user', 'u-ada']]);
  assert.equal(preview.connected_to, 'Other Co');
  const refused = await max('POST', '/v1/shopify-links/good', { body: { owner_type: 'workspace', owner_id: 'w1' } });
  assert.equal(refused.json.code, 'shopify_owner_not_allowed');
  const done = await ada('POST', '/v1/shopify-links/good', { body: { owner_type: 'workspace', owner_id: 'w1' } });
  assert.ok(server.state.vaults.some((v) => v.id === done.json.vault_id && v.name === 'Tea Shop (Shopify)' && v.workspace_id === 'w1'));
  assert.equal((await ada('POST', '/v1/shopify-links/good', { body: { owner_type: 'user', owner_id: 'u-ada' } })).status, 410);
  const stores = (await olive('GET', '/v1/me/shopify-stores')).json.items;
  assert.deepEqual(stores.map((s) => [s.shop_domain, s.connected, s.status]), [['old.myshopify.com', false, 'redacted'], ['tea.myshopify.com', true, 'installed']]);
  assert.equal((await max('DELETE', '/v1/me/shopify-stores/tea.myshopify.com')).status, 404);
  assert.equal((await olive('DELETE', '/v1/me/shopify-stores/tea.myshopify.com')).status, 204);
});
