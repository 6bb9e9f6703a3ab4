// The workspace settings endpoints, decided by the caller's role: every read and change as owner,
// admin, member, guest and someone outside, then the rules of each area (who manages whom, transfer
// and leaving, company-account deletion, invitations, domains, single sign-on, SCIM, policy and the
// audit log with its exports and stream).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { caller, serve } from './support.js';

const PW = 'long enough password';
const person = (name, extra = {}) => ({ email: `${name}@acme.test`, password: PW, name, ...extra });
const PEOPLE = {
  owner: person('olivia', { mfa_code: '123456' }),
  admin: person('adam', { storage_bytes: 1536, last_sign_in_at: '2024-05-01T10:00:00Z' }),
  admin2: person('amy'),
  member: person('mia'),
  guest: person('gus'),
  outsider: person('otto'),
};

const state = {
  users: Object.values(PEOPLE),
  vaults: [
    { id: 'shared', name: 'Handbook', workspace_id: 'w1' },
    { id: 'mia-own', name: 'Mia notes', owner_email: 'mia' },
  ],
  workspaces: [{
    id: 'w1', name: 'Acme Inc', members: [
      { email: PEOPLE.owner.email, role: 'owner' }, { email: PEOPLE.admin.email, role: 'admin' }, { email: PEOPLE.admin2.email, role: 'admin' },
      { email: PEOPLE.member.email, role: 'member' }, { email: PEOPLE.guest.email, role: 'guest' },
    ],
  }],
  groups: [{ id: 'g1', workspace_id: 'w1', name: 'Editors' }],
  domains: [{ workspace_id: 'w1', domain: 'acme.test', txt_record: 'korvel-verify=abc' }],
  sso_connections: [{ workspace_id: 'w1', protocol: 'oidc', issuer: 'https://idp.acme.test', client_id: 'korvel', tested_at: '2024-05-02T08:00:00Z' }],
  audit_streams: [{ workspace_id: 'w1', url: 'https://siem.acme.test/in' }],
  workspace_audit: Array.from({ length: 120 }, (_, i) => ({
    workspace_id: 'w1', action: i % 3 === 0 ? 'group.created' : 'member.invited', actor_email: 'olivia@acme.test',
    at: new Date(Date.UTC(2024, 0, 1, 0, i)).toISOString(),
  })),
};

let server;
let base;
serve(state, (started) => ({ server, base } = started));
const call = caller(() => base);

const tokens = new Map();
async function tokenOf(who) {
  const r = await call('POST', '/v1/auth/login', { body: { email: PEOPLE[who].email, password: PW, device: { platform: 'web' } } });
  if (r.status === 202) {
    const done = await call('POST', '/v1/auth/login/2fa', { body: { mfa_token: r.json.mfa_token, code: PEOPLE[who].mfa_code } });
    return done.json.access_token;
  }
  assert.equal(r.status, 200, who);
  return r.json.access_token;
}
const as = async (who) => {
  const token = await tokenOf(who);
  return (method, path, options = {}) => call(method, path, { token, ...options });
};
const idOf = (who) => server.state.users.find((u) => u.email === PEOPLE[who]?.email)?.id;

const ROLES = ['owner', 'admin', 'member', 'guest', 'outsider'];
// Expected status per role for each read, in the order of ROLES.
const READS = [
  ['/v1/workspaces/w1', [200, 200, 200, 200, 404]],
  ['/v1/workspaces/w1/members', [200, 200, 200, 200, 404]],
  ['/v1/workspaces/w1/groups', [200, 200, 200, 200, 404]],
  ['/v1/workspaces/w1/groups/g1/members', [200, 200, 200, 200, 404]],
  ['/v1/workspaces/w1/invitations', [200, 200, 403, 403, 404]],
  ['/v1/workspaces/w1/domains', [200, 200, 403, 403, 404]],
  ['/v1/workspaces/w1/sso', [200, 200, 403, 403, 404]],
  ['/v1/workspaces/w1/scim', [200, 200, 403, 403, 404]],
  ['/v1/workspaces/w1/policy', [200, 200, 403, 403, 404]],
  ['/v1/workspaces/w1/audit', [200, 200, 403, 403, 404]],
  ['/v1/workspaces/w1/audit/stream', [200, 200, 403, 403, 404]],
  ['/v1/workspaces/w1/audit/export?format=csv', [200, 200, 403, 403, 404]],
];

test('every read answers by role: everyone in the workspace, owners and admins, and 404 outside', async () => {
  for (const [i, role] of ROLES.entries()) {
    const get = await as(role);
    for (const [path, expected] of READS) {
      assert.equal((await get('GET', path)).status, expected[i], `${role} GET ${path}`);
    }
  }
  assert.equal((await call('GET', '/v1/workspaces/w1')).status, 401);
});

test('every change answers by role, and leaves things as they were when refused', async () => {
  // [method, path, body, least role that may]
  const CHANGES = [
    ['PATCH', '/v1/workspaces/w1', { name: 'Acme' }, 'admin'],
    ['POST', '/v1/workspaces/w1/groups', { name: 'Ops' }, 'admin'],
    ['POST', '/v1/workspaces/w1/invitations', { role: 'member' }, 'admin'],
    ['POST', '/v1/workspaces/w1/domains', { domain: 'acme-corp.test' }, 'admin'],
    ['PUT', '/v1/workspaces/w1/sso', { protocol: 'oidc', issuer: 'https://idp.acme.test', client_id: 'korvel', enforced: false }, 'admin'],
    ['POST', '/v1/workspaces/w1/scim/token', undefined, 'admin'],
    ['PUT', '/v1/workspaces/w1/policy', { require_two_factor: false, session_hours: 8, clients: ['web'], mcp: 'off', knowledge_base: true, drive: false }, 'admin'],
    ['PUT', '/v1/workspaces/w1/audit/stream', { url: 'https://siem.acme.test/new' }, 'admin'],
    ['POST', '/v1/vaults', { name: 'Plans', workspace_id: 'w1' }, 'member'],
  ];
  const rank = { owner: 4, admin: 3, member: 2, guest: 1 };
  for (const role of ROLES) {
    for (const [method, path, body, least] of CHANGES) {
      // Each change starts from the same state; a reset also ends every sign-in.
      server.reset(structuredClone(state));
      const send = await as(role);
      const r = await send(method, path, { body });
      const expected = role === 'outsider' ? 404 : rank[role] >= rank[least] ? 'ok' : 403;
      if (expected === 'ok') assert.ok(r.status >= 200 && r.status < 300, `${role} ${method} ${path}: ${r.status} ${r.text}`);
      else assert.equal(r.status, expected, `${role} ${method} ${path}`);
    }
  }
  // A refusal changed nothing.
  server.reset(structuredClone(state));
  const member = await as('member');
  await member('PUT', '/v1/workspaces/w1/policy', { body: { require_two_factor: true, session_hours: 8, clients: ['web'], mcp: 'off', knowledge_base: true, drive: true } });
  await member('PATCH', '/v1/workspaces/w1', { body: { name: 'Mine now' } });
  assert.equal(server.areas.workspaces.list[0].name, 'Acme Inc');
  assert.equal(server.areas.workspaces.list[0].policy, undefined);
});

test('members: admins see storage, sign-in and two-step; others do not', async () => {
  const admin = await as('admin');
  const seen = (await admin('GET', '/v1/workspaces/w1/members')).json.items;
  assert.deepEqual(seen.find((m) => m.email === PEOPLE.admin.email), {
    user_id: idOf('admin'), email: PEOPLE.admin.email, name: 'adam', role: 'admin', status: 'active',
    storage_bytes: 1536, last_sign_in_at: '2024-05-01T10:00:00Z', two_factor: false,
  });
  assert.equal(seen.find((m) => m.role === 'owner').two_factor, true);
  const member = await as('member');
  for (const m of (await member('GET', '/v1/workspaces/w1/members')).json.items) {
    assert.deepEqual(Object.keys(m).sort(), ['email', 'name', 'role', 'status', 'user_id']);
  }
});

test('an admin never manages the owner or another admin; the owner manages admins', async () => {
  const admin = await as('admin');
  const path = (who) => `/v1/workspaces/w1/members/${idOf(who)}`;
  for (const who of ['owner', 'admin2']) {
    assert.equal((await admin('PATCH', path(who), { body: { role: 'member' } })).status, 403, who);
    assert.equal((await admin('DELETE', path(who))).status, 403, who);
    assert.equal((await admin('POST', path(who) + '/delete-account', { body: {} })).status, 403, who);
  }
  assert.equal((await admin('PATCH', path('member'), { body: { role: 'admin' } })).status, 403, 'only the owner makes admins');
  assert.equal((await admin('PATCH', path('member'), { body: { role: 'owner' } })).status, 422);
  assert.equal((await admin('PATCH', path('member'), { body: { role: 'guest' } })).status, 204);
  const owner = await as('owner');
  assert.equal((await owner('PATCH', path('admin2'), { body: { role: 'member' } })).status, 204);
  assert.equal((await owner('DELETE', path('admin2'))).status, 204);
  assert.deepEqual(server.areas.workspaces.list[0].members.map((m) => m.role), ['owner', 'admin', 'guest', 'guest']);
});

test('transfer goes to an admin or member only, and the old owner becomes an admin; the owner cannot leave', async () => {
  const owner = await as('owner');
  assert.equal((await owner('POST', '/v1/workspaces/w1/transfer', { body: { user_id: idOf('guest') } })).status, 422);
  assert.equal((await (await as('admin'))('POST', '/v1/workspaces/w1/transfer', { body: { user_id: idOf('admin') } })).status, 403);
  assert.equal((await owner('POST', '/v1/workspaces/w1/leave')).json.code, 'owner_cannot_leave');
  assert.equal((await owner('POST', '/v1/workspaces/w1/transfer', { body: { user_id: idOf('member') } })).status, 204);
  assert.equal((await owner('GET', '/v1/workspaces/w1')).json.role, 'admin');
  assert.equal((await (await as('member'))('GET', '/v1/workspaces/w1')).json.role, 'owner');
  // Leaving takes the person out of the workspace and its teams.
  server.areas.workspacePeople.groups[0].members.push(idOf('guest'));
  const guest = await as('guest');
  assert.equal((await guest('POST', '/v1/workspaces/w1/leave')).status, 204);
  assert.equal((await guest('GET', '/v1/workspaces/w1')).status, 404);
  assert.deepEqual(server.areas.workspacePeople.groups[0].members, []);
});

test('deleting the workspace takes its shared vaults with it', async () => {
  const owner = await as('owner');
  assert.equal((await (await as('admin'))('DELETE', '/v1/workspaces/w1')).status, 403);
  assert.equal((await owner('DELETE', '/v1/workspaces/w1')).status, 204);
  assert.equal((await owner('GET', '/v1/workspaces')).json.items.length, 0);
  assert.ok(server.state.vaults.find((v) => v.id === 'shared').deleted_at);
});

test('a company account is deleted after step-up, its own vaults given to an active member or deleted', async () => {
  const admin = await as('admin');
  const mia = idOf('member');
  for (const v of server.state.vaults) if (v.owner_email === 'mia') v.owner_id = mia;
  const path = `/v1/workspaces/w1/members/${mia}/delete-account`;
  assert.equal((await admin('POST', `/v1/workspaces/w1/members/${idOf('guest')}/delete-account`, { body: {} })).status, 403, "a guest's own account");
  for (const to of [mia, idOf('guest'), idOf('outsider'), 'nobody']) {
    assert.equal((await admin('POST', path, { body: { transfer_to: to } })).status, 422, `receiver ${to}`);
  }
  assert.equal((await admin('POST', path, { body: { transfer_to: idOf('admin2') } })).json.code, 'step_up_required');
  await admin('POST', '/v1/auth/step-up', { body: { password: PW } });
  const done = await admin('POST', path, { body: { transfer_to: idOf('admin2') } });
  assert.deepEqual(done.json, { moved: [{ id: 'mia-own', name: 'Mia notes' }] });
  assert.equal(server.state.vaults.find((v) => v.id === 'mia-own').owner_id, idOf('admin2'));
  assert.equal(idOf('member'), undefined);
  assert.equal((await admin('GET', `/v1/workspaces/w1/members/${mia}/export`)).status, 404);
});

test('teams: admins create, fill, empty and delete them; counts follow', async () => {
  const admin = await as('admin');
  const made = await admin('POST', '/v1/workspaces/w1/groups', { body: { name: '  Ops  ' } });
  assert.equal(made.json.name, 'Ops');
  const members = `/v1/workspaces/w1/groups/${made.json.id}/members`;
  assert.equal((await admin('POST', members, { body: { user_id: idOf('outsider') } })).status, 422);
  await admin('POST', members, { body: { user_id: idOf('member') } });
  await admin('POST', members, { body: { user_id: idOf('member') } });
  assert.deepEqual((await admin('GET', members)).json.items, [{ user_id: idOf('member'), email: PEOPLE.member.email }]);
  assert.equal((await admin('GET', '/v1/workspaces/w1/groups')).json.items.find((g) => g.name === 'Ops').members, 1);
  const member = await as('member');
  assert.equal((await member('DELETE', `${members}/${idOf('member')}`)).status, 403);
  assert.equal((await admin('DELETE', `${members}/${idOf('member')}`)).status, 204);
  assert.equal((await admin('DELETE', `/v1/workspaces/w1/groups/${made.json.id}`)).status, 204);
  assert.equal((await admin('GET', members)).status, 404);
});

test('invitations: admins invite members and guests by address or link; only the owner invites admins', async () => {
  const admin = await as('admin');
  assert.equal((await admin('POST', '/v1/workspaces/w1/invitations', { body: { role: 'admin' } })).status, 403);
  assert.equal((await admin('POST', '/v1/workspaces/w1/invitations', { body: { role: 'member', email: 'nobody' } })).status, 422);
  const byMail = await admin('POST', '/v1/workspaces/w1/invitations', { body: { role: 'guest', email: ' new@else.test ' } });
  assert.equal(byMail.json.email, 'new@else.test');
  const link = await admin('POST', '/v1/workspaces/w1/invitations', { body: { role: 'member' } });
  assert.match(link.json.link, /^http:\/\/127\.0\.0\.1:\d+\/invite\?token=\w+$/);
  const pending = (await admin('GET', '/v1/workspaces/w1/invitations')).json.items;
  assert.deepEqual(pending.map((i) => [i.email ?? 'link', i.role, 'link' in i]), [['new@else.test', 'guest', false], ['link', 'member', false]]);
  // The link lets someone outside join with its role.
  const otto = await as('outsider');
  const joined = await otto('POST', '/v1/invitations/accept', { body: { token: new URL(link.json.link).searchParams.get('token') } });
  assert.equal(joined.json.role, 'member');
  assert.equal((await admin('DELETE', `/v1/workspaces/w1/invitations/${byMail.json.id}`)).status, 204);
  assert.equal((await admin('GET', '/v1/workspaces/w1/invitations')).json.items.length, 0);
});

test('domains: a name is checked, taken only once, and verified only once its TXT record is published', async () => {
  const admin = await as('admin');
  for (const bad of ['localhost', 'no spaces.test', '-a.test', '']) {
    assert.equal((await admin('POST', '/v1/workspaces/w1/domains', { body: { domain: bad } })).status, 422, bad);
  }
  assert.equal((await admin('POST', '/v1/workspaces/w1/domains', { body: { domain: 'ACME.test' } })).json.code, 'domain_taken');
  const verify = () => admin('POST', '/v1/workspaces/w1/domains/acme.test/verify');
  assert.equal((await verify()).json.code, 'domain_not_verified');
  server.state.dns_txt = { 'acme.test': ['v=spf1 -all', 'korvel-verify=abc'] };
  assert.equal((await verify()).status, 204);
  assert.ok((await admin('GET', '/v1/workspaces/w1/domains')).json.items[0].verified_at);
});

test('single sign-on: https addresses only, the secret never read back, and SSO required only after a sign-in', async () => {
  const admin = await as('admin');
  const put = (body) => admin('PUT', '/v1/workspaces/w1/sso', { body });
  const saved = (await admin('GET', '/v1/workspaces/w1/sso')).json;
  assert.deepEqual(saved, { protocol: 'oidc', issuer: 'https://idp.acme.test', client_id: 'korvel', enforced: false, tested_at: '2024-05-02T08:00:00Z' });
  for (const [body, field] of [
    [{ protocol: 'oidc', issuer: 'http://idp.acme.test', client_id: 'korvel' }, 'issuer'],
    [{ protocol: 'oidc', issuer: 'https://other.test', client_id: '' }, 'client_id'],
    [{ protocol: 'saml', idp_metadata_url: 'http://idp.acme.test/meta' }, 'idp_metadata_url'],
    [{ protocol: 'saml', idp_metadata: '<EntityDescriptor/>' }, 'idp_metadata'],
    [{ protocol: 'saml' }, 'idp_metadata_url'],
    [{ protocol: 'ldap' }, 'protocol'],
  ]) {
    const r = await put(body);
    assert.deepEqual([r.status, r.json.errors?.[0]?.field], [422, field], JSON.stringify(body));
  }
  // The same provider again keeps the secret and the tested sign-in, so SSO may be required.
  const again = await put({ protocol: 'oidc', issuer: 'https://idp.acme.test', client_id: 'korvel', enforced: true });
  assert.equal(again.json.enforced, true);
  assert.ok(!JSON.stringify(again.json).includes('secret'));
  // A new provider is untested: requiring it is refused until someone signs in over it.
  assert.equal((await put({ protocol: 'oidc', issuer: 'https://new.test', client_id: 'k', client_secret: 's', enforced: true })).json.code, 'sso_not_tested');
  const saml = await put({ protocol: 'saml', idp_metadata: '<md:EntityDescriptor entityID="https://saml.acme.test/idp"/>', enforced: false });
  assert.equal(saml.json.issuer, 'https://saml.acme.test/idp');
  assert.match(saml.json.saml.acs_url, /\/v1\/sso\/saml\/w1\/acs$/);
  assert.equal((await put({ protocol: 'oidc', issuer: 'https://idp.acme.test', client_id: 'korvel' })).json.errors[0].field, 'client_secret');
  assert.equal((await admin('DELETE', '/v1/workspaces/w1/sso')).status, 204);
  assert.equal((await admin('GET', '/v1/workspaces/w1/sso')).status, 404);
});

test('SCIM: a token is shown once, kept only as a digest, and replacing it stops the old one', async () => {
  const admin = await as('admin');
  assert.deepEqual((await admin('GET', '/v1/workspaces/w1/scim')).json.enabled, false);
  const first = (await admin('POST', '/v1/workspaces/w1/scim/token')).json.token;
  const status = (await admin('GET', '/v1/workspaces/w1/scim')).json;
  assert.deepEqual([status.enabled, status.token_prefix, status.last_used_at], [true, first.slice(0, 11), null]);
  assert.ok(!JSON.stringify([...server.areas.workspaceSecurity.scim.values()]).includes(first));
  const check = async (token) => (await call('POST', '/_test/scim/check', { body: { workspace_id: 'w1', token } })).json.valid;
  assert.equal(await check(first), true);
  const second = (await admin('POST', '/v1/workspaces/w1/scim/token')).json.token;
  assert.deepEqual([await check(first), await check(second), await check('')], [false, true, false]);
  await admin('DELETE', '/v1/workspaces/w1/scim/token');
  assert.equal(await check(second), false);
});

test('policy: a whole, valid policy is saved, and it blocks those who do not meet it', async () => {
  const admin = await as('admin');
  const policy = { require_two_factor: true, session_hours: 12, clients: ['desktop', 'web'], mcp: 'read_only', knowledge_base: false, drive: true };
  for (const bad of [{ ...policy, clients: [] }, { ...policy, clients: ['web', 'web'] }, { ...policy, mcp: 'maybe' }, { ...policy, session_hours: -1 }, { ...policy, drive: undefined }]) {
    assert.equal((await admin('PUT', '/v1/workspaces/w1/policy', { body: bad })).status, 422, JSON.stringify(bad));
  }
  assert.deepEqual((await admin('PUT', '/v1/workspaces/w1/policy', { body: { ...policy, extra: 1 } })).json, policy);
  assert.equal((await admin('GET', '/v1/workspaces/w1')).json.policy_block, 'policy_two_factor_required');
  assert.equal((await (await as('owner'))('GET', '/v1/workspaces/w1')).json.policy_block, undefined);
  await admin('PUT', '/v1/workspaces/w1/policy', { body: { ...policy, require_two_factor: false, clients: ['desktop'] } });
  const fromWeb = await admin('GET', '/v1/workspaces/w1', { headers: { 'X-Korvel-Client': 'web' } });
  assert.equal(fromWeb.json.policy_block, 'policy_client_not_allowed');
});

test('audit: pages of 50 newest first, filtered by prefix, with a cursor that stays in the filter', async () => {
  const admin = await as('admin');
  const first = (await admin('GET', '/v1/workspaces/w1/audit?limit=50')).json;
  assert.equal(first.items.length, 50);
  assert.equal(first.items[0].at, '2024-01-01T01:59:00.000Z');
  assert.equal(first.next_cursor, 'c50');
  const groups = (await admin('GET', '/v1/workspaces/w1/audit?action=group.&limit=30')).json;
  assert.ok(groups.items.every((e) => e.action === 'group.created'));
  const rest = (await admin('GET', `/v1/workspaces/w1/audit?action=group.&limit=30&cursor=${groups.next_cursor}`)).json;
  assert.deepEqual([groups.items.length, rest.items.length, rest.next_cursor], [30, 10, undefined]);
  for (const q of ['limit=0', 'limit=201', 'cursor=x']) assert.equal((await admin('GET', `/v1/workspaces/w1/audit?${q}`)).status, 400, q);
});

test('audit exports: CSV with quoting and formulas kept as text, JSON one event per line', async () => {
  const admin = await as('admin');
  server.areas.workspaceAudit.events = [
    { id: 'e1', workspace_id: 'w1', action: 'member.invited', actor_email: '=HYPERLINK("x")@evil.test', at: '2024-01-02T00:00:00Z' },
    { id: 'e2', workspace_id: 'w1', action: 'vault.shared', at: '2024-01-01T00:00:00Z' },
  ];
  const csv = await admin('GET', '/v1/workspaces/w1/audit/export?format=csv');
  assert.equal(csv.headers.get('content-disposition'), 'attachment; filename="acme-inc-audit.csv"');
  assert.equal(csv.text, 'id,at,action,actor_email\r\ne1,2024-01-02T00:00:00Z,member.invited,"\'=HYPERLINK(""x"")@evil.test"\r\ne2,2024-01-01T00:00:00Z,vault.shared,\r\n');
  const json = await admin('GET', '/v1/workspaces/w1/audit/export?format=json&action=vault.');
  assert.equal(json.headers.get('content-disposition'), 'attachment; filename="acme-inc-audit.jsonl"');
  assert.deepEqual(json.text.trim().split('\n').map((l) => JSON.parse(l)), [{ id: 'e2', action: 'vault.shared', at: '2024-01-01T00:00:00Z' }]);
  assert.equal((await admin('GET', '/v1/workspaces/w1/audit/export?format=xml')).status, 400);
});

test('audit exports of a long log arrive whole, written in batches', async () => {
  const admin = await as('admin');
  server.areas.workspaceAudit.events = Array.from({ length: 20_000 }, (_, i) => ({ id: `e${i}`, workspace_id: 'w1', action: 'member.invited', at: '2024-01-01T00:00:00Z' }));
  const lines = (await admin('GET', '/v1/workspaces/w1/audit/export?format=json')).text.split('\n');
  assert.deepEqual([lines.length, lines.at(-1)], [20_001, '']);
});

test('audit stream: https endpoints only; its secret is given once and never read back', async () => {
  const admin = await as('admin');
  for (const url of ['http://siem.test/in', 'siem.test', 'https://', '']) {
    assert.equal((await admin('PUT', '/v1/workspaces/w1/audit/stream', { body: { url } })).status, 422, url);
  }
  const made = await admin('PUT', '/v1/workspaces/w1/audit/stream', { body: { url: ' https://siem.acme.test/korvel ' } });
  assert.equal(made.json.url, 'https://siem.acme.test/korvel');
  assert.match(made.json.secret, /^whsec_/);
  assert.deepEqual((await admin('GET', '/v1/workspaces/w1/audit/stream')).json, { url: 'https://siem.acme.test/korvel' });
  assert.equal((await admin('DELETE', '/v1/workspaces/w1/audit/stream')).status, 204);
  assert.equal((await admin('GET', '/v1/workspaces/w1/audit/stream')).status, 404);
});
