// The staff console: totals, accounts, workspaces, vaults, storage, the staff log and the support
// inbox. Who is staff is decided here alone: an account marked `admin`, active, with a second factor
// and a confirmed e-mail address. Everyone else is refused with the code that says why. Every change
// made through these endpoints is written to the staff log.
//
// State keys: users[] with `admin`, `disabled`, `deleted_at`, `locked`, `last_seen_at` and
// `storage_bytes` (else the sum of the account's vaults); devices[] with `revoked_at` and `last_ip`
// beside what the security area reads; vaults[] with `files`, `notes`, `storage_bytes`, `head_seq`
// and `purge_after` (figures of vaults the sync API never saw);
// workspaces[] with `slug`, `created_at`, `deleted_at` and members' `status` and `joined_at`;
// audit_events [{id?, at, actor_id?, actor_email?, action, metadata?, ip?}]; support_messages [{id?,
// created_at?, topic, name, email, message, status?, closed_at?, closed_by?, page_url?, user_agent?,
// ip?}]; storage (the last count: {counted_bytes, counted_at, owners, blob_bytes, blobs, top});
// staff_console: false (the console is not set up on this server).
import { randomUUID } from 'node:crypto';
import { kindOf } from '../sync.js';

const DAY_MS = 86_400_000;
const PURGE_DAYS = 30;
const MAX_LIMIT = 200;
const DEFAULT_LIMIT = 50;

const lower = (text) => String(text ?? '').toLowerCase();
const sinceDays = (iso, days, now) => !!iso && now - Date.parse(iso) <= days * DAY_MS;

function statusOf(user) {
  if (user.deleted_at) return 'deleted';
  if (user.disabled) return 'disabled';
  return 'active';
}

/** The signed-in staff account, or undefined after answering the refusal. */
function staff(server, ctx) {
  const user = server.auth(ctx);
  if (!user) return undefined;
  if (server.state.staff_console === false) {
    server.problem(ctx, 503, 'admin_unavailable', 'Service Unavailable', 'The admin console is not set up on this server.');
    return undefined;
  }
  if (!user.admin || statusOf(user) !== 'active') {
    server.problem(ctx, 403, 'not_admin', 'Forbidden', 'This page is for Korvel staff.');
    return undefined;
  }
  if (!user.mfa_code) {
    server.problem(ctx, 403, 'admin_two_factor_required', 'Forbidden', 'Turn on two-factor authentication to use the admin console.');
    return undefined;
  }
  if (user.email_verified === false) {
    server.problem(ctx, 403, 'admin_email_unverified', 'Forbidden', 'Confirm your email address to use the admin console.');
    return undefined;
  }
  return user;
}

/** Wraps a handler so that it runs only for staff, with the staff account as its third argument. */
const staffOnly = (handler) => (server, ctx, ...captures) => {
  const actor = staff(server, ctx);
  if (actor) return handler(server, ctx, actor, ...captures);
};

/** Answers one page of a list: `limit` 1 to 200 (default 50), `cursor` as handed out. */
export function answerPage(server, ctx, list) {
  const q = ctx.url.searchParams;
  const limit = q.has('limit') ? Number(q.get('limit')) : DEFAULT_LIMIT;
  if (!Number.isInteger(limit) || limit < 1 || limit > MAX_LIMIT) {
    return server.problem(ctx, 400, 'invalid_limit', 'Bad Request', `limit must be 1 to ${MAX_LIMIT}.`);
  }
  let start = 0;
  if (q.has('cursor')) {
    const m = /^c(\d+)$/.exec(q.get('cursor'));
    if (!m) return server.problem(ctx, 400, 'invalid_cursor', 'Bad Request', 'Unknown cursor.');
    start = Number(m[1]);
  }
  const body = { items: list.slice(start, start + limit) };
  if (start + limit < list.length) body.next_cursor = 'c' + (start + limit);
  server.json(ctx, 200, body);
}

function notFound(server, ctx, what) {
  server.problem(ctx, 404, 'not_found', 'Not Found', `No such ${what}.`);
}

function conflict(server, ctx, detail) {
  server.problem(ctx, 409, 'conflict', 'Conflict', detail);
}

function invalid(server, ctx, detail) {
  server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', detail);
}

function matches(q, ...fields) {
  const needle = lower(q).trim();
  return needle === '' || fields.some((f) => lower(f).includes(needle));
}

// ----- the records -----

const workspaceList = (server) => server.areas.workspaces?.list ?? [];
const findUser = (server, id) => server.state.users.find((u) => u.id === id);

function memberUser(server, m) {
  return server.state.users.find((u) => u.id === m.user_id || (m.email && lower(u.email) === lower(m.email)));
}

// A vault without an owner is listed for everyone; the staff console counts it as the first user's.
function ownerOf(server, v) {
  if (v.workspace_id) {
    const ws = workspaceList(server).find((w) => w.id === v.workspace_id);
    return { owner_type: 'workspace', owner_id: v.workspace_id, owner_name: ws?.name ?? '' };
  }
  const user = findUser(server, v.owner_id ?? server.state.users[0]?.id);
  return { owner_type: 'user', owner_id: user?.id ?? v.owner_id ?? '', owner_name: user?.name || user?.email || '' };
}

// Figures of a vault: from what the sync API holds, else from the state.
function vaultFigures(server, v) {
  const vd = server.sync.get(v.id);
  if (!vd) {
    const storage = v.storage_bytes ?? 0;
    return { files: v.files ?? 0, notes: v.notes ?? 0, storage_bytes: storage, head_seq: v.head_seq ?? 0,
      versions: v.versions ?? v.files ?? 0, version_bytes: v.version_bytes ?? storage };
  }
  const out = { files: 0, notes: 0, storage_bytes: 0, head_seq: vd.seq, versions: 0, version_bytes: 0 };
  for (const f of vd.files.values()) {
    for (const x of f.versions) {
      if (x.deleted) continue;
      out.versions += 1;
      out.version_bytes += x.size;
    }
    const current = f.versions[f.versions.length - 1];
    if (current.deleted) continue;
    out.files += 1;
    out.storage_bytes += current.size;
    if (kindOf(current.path) === 'markdown') out.notes += 1;
  }
  return out;
}

function vaultRow(server, v) {
  const { files, storage_bytes, head_seq } = vaultFigures(server, v);
  return {
    id: v.id, name: v.name, deleted_at: v.deleted_at ?? null, purge_after: v.purge_after ?? null,
    ...ownerOf(server, v), files, storage_bytes, head_seq, created_at: v.created_at,
  };
}

function userVaults(server, user) {
  return server.state.vaults.filter((v) => { const o = ownerOf(server, v); return o.owner_type === 'user' && o.owner_id === user.id; });
}

function storageOfVaults(server, vaults) {
  return vaults.reduce((sum, v) => sum + vaultFigures(server, v).storage_bytes, 0);
}

function userStorage(server, user) {
  return user.storage_bytes ?? storageOfVaults(server, userVaults(server, user));
}

function userRow(server, u) {
  return {
    id: u.id, email: u.email, name: u.name ?? '', admin: !!u.admin, status: statusOf(u), locked: !!u.locked,
    email_verified: u.email_verified !== false, storage_bytes: userStorage(server, u),
    vaults: userVaults(server, u).length, last_seen_at: u.last_seen_at ?? null, created_at: u.created_at,
  };
}

function workspaceVaults(server, ws) {
  return server.state.vaults.filter((v) => v.workspace_id === ws.id);
}

function workspaceRow(server, ws) {
  const owner = ws.members.find((m) => m.role === 'owner');
  return {
    id: ws.id, name: ws.name, slug: ws.slug ?? lower(ws.name).replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, ''),
    owner_email: owner ? (memberUser(server, owner)?.email ?? owner.email ?? null) : null,
    deleted_at: ws.deleted_at ?? null, members: ws.members.length,
    storage_bytes: storageOfVaults(server, workspaceVaults(server, ws)), created_at: ws.created_at ?? null,
  };
}

// The account's devices, as the security area keeps them (state key `devices`, seeded there); a
// device of the state may carry `revoked_at` (signed out before the test) and `last_ip`.
function devicesOf(server, user) {
  const seeds = new Map((server.state.devices ?? []).filter((s) => s.id).map((s) => [s.id, s]));
  const out = [];
  for (const [id, d] of server.devices) {
    if (d.user_id !== user.id) continue;
    const seed = seeds.get(id);
    // A device signed out elsewhere (its own sign-out, a reused token) counts from when it is seen so.
    if (d.revoked) d.revoked_at ??= seed?.revoked_at ?? new Date().toISOString();
    const revokedAt = d.revoked_at ?? seed?.revoked_at ?? null;
    const revoked = !!revokedAt;
    out.push({
      id, name: d.name ?? '', platform: d.platform || 'other', app_version: d.app_version ?? null,
      last_seen_at: d.last_seen_at ?? null, last_ip: seed?.last_ip ?? (seed ? null : '127.0.0.1'),
      revoked_at: revoked ? revokedAt : null, active_sessions: revoked ? 0 : 1,
    });
  }
  return out;
}

function userPage(server, user) {
  const workspaces = [];
  for (const ws of workspaceList(server)) {
    const m = ws.members.find((x) => memberUser(server, x)?.id === user.id);
    if (!m) continue;
    workspaces.push({
      workspace_id: ws.id, name: ws.name, role: m.role, status: m.status ?? 'active',
      joined_at: m.joined_at ?? ws.created_at ?? null, workspace_deleted: !!ws.deleted_at,
    });
  }
  return {
    user: {
      id: user.id, email: user.email, name: user.name ?? '', admin: !!user.admin, status: statusOf(user),
      email_verified: user.email_verified !== false, locked: !!user.locked, two_factor_enabled: !!user.mfa_code,
      created_at: user.created_at, last_seen_at: user.last_seen_at ?? null,
    },
    storage_bytes: userStorage(server, user),
    vaults: userVaults(server, user).map((v) => vaultRow(server, v)),
    workspaces,
    devices: devicesOf(server, user),
  };
}

function workspacePage(server, ws) {
  const row = workspaceRow(server, ws);
  return {
    workspace: { id: ws.id, name: ws.name, slug: row.slug, owner_email: row.owner_email, deleted_at: row.deleted_at, storage_bytes: row.storage_bytes },
    members: ws.members.map((m) => {
      const u = memberUser(server, m);
      return { user_id: u?.id ?? m.user_id ?? null, email: u?.email ?? m.email ?? '', name: u?.name ?? '', role: m.role,
        status: m.status ?? 'active', joined_at: m.joined_at ?? ws.created_at ?? null };
    }),
    vaults: workspaceVaults(server, ws).map((v) => vaultRow(server, v)),
  };
}

// ----- storage -----

function countStorage(server, now) {
  const perOwner = new Map();
  let blobs = 0;
  let blobBytes = 0;
  for (const v of server.state.vaults) {
    const figures = vaultFigures(server, v);
    const owner = ownerOf(server, v);
    const key = `${owner.owner_type}:${owner.owner_id}`;
    const entry = perOwner.get(key) ?? { ...owner, storage_bytes: 0 };
    entry.storage_bytes += figures.storage_bytes;
    perOwner.set(key, entry);
    blobs += figures.versions;
    blobBytes += figures.version_bytes;
  }
  const owners = [...perOwner.values()].filter((o) => o.storage_bytes > 0).sort((a, b) => b.storage_bytes - a.storage_bytes);
  return {
    counted_bytes: owners.reduce((sum, o) => sum + o.storage_bytes, 0), counted_at: new Date(now).toISOString(),
    owners: owners.length, blob_bytes: blobBytes, blobs, top: owners.slice(0, 10),
  };
}

// ----- totals -----

function overview(server, now) {
  const users = server.state.users;
  const living = users.filter((u) => !u.deleted_at);
  const created = (days) => living.filter((u) => sinceDays(u.created_at, days, now)).length;
  const active = (days) => living.filter((u) => sinceDays(u.last_seen_at, days, now)).length;
  const signups = new Map();
  for (const u of users) {
    if (!sinceDays(u.created_at, 30, now)) continue;
    const day = u.created_at.slice(0, 10);
    signups.set(day, (signups.get(day) ?? 0) + 1);
  }
  // Someone on two platforms counts on both, once each.
  const platforms = new Map();
  for (const u of living) {
    const seen = new Set(devicesOf(server, u).filter((d) => d.active_sessions > 0 || sinceDays(d.last_seen_at, 30, now)).map((d) => d.platform));
    for (const p of seen) if (p) platforms.set(p, (platforms.get(p) ?? 0) + 1);
  }
  let notes = 0, files = 0, storage = 0;
  for (const v of server.state.vaults) {
    const f = vaultFigures(server, v);
    notes += f.notes;
    files += f.files;
    storage += f.storage_bytes;
  }
  return {
    users_total: living.length, users_new_1d: created(1), users_new_7d: created(7), users_new_30d: created(30),
    users_deleted_30d: users.filter((u) => sinceDays(u.deleted_at, 30, now)).length,
    users_active_1d: active(1), users_active_7d: active(7), users_active_30d: active(30),
    workspaces_total: workspaceList(server).filter((w) => !w.deleted_at).length,
    vaults_total: server.state.vaults.filter((v) => !v.deleted_at).length,
    vaults_trash: server.state.vaults.filter((v) => v.deleted_at).length,
    notes_total: notes, attachments_total: files - notes, storage_bytes: storage,
    signups: [...signups].sort(([a], [b]) => a.localeCompare(b)).map(([day, count]) => ({ day, count })),
    platforms: [...platforms].sort((a, b) => b[1] - a[1]).map(([platform, count]) => ({ platform, count })),
  };
}

// ----- the staff log -----

function record(server, ctx, actor, action, metadata) {
  server.areas.staff.events.push({
    id: randomUUID(), at: new Date().toISOString(), actor_id: actor.id, actor_email: actor.email, action, metadata,
    ip: ctx.req.socket.remoteAddress ?? null,
  });
}

// Newest first; events of one instant keep the reverse of their arrival.
function newestFirst(events) {
  return events.map((e, i) => [e, i]).sort(([a, i], [b, j]) => b.at.localeCompare(a.at) || j - i).map(([e]) => e);
}

// Ends every sign-in of the account: devices, their access tokens and personal API tokens.
function signOutEverywhere(server, user) {
  const now = new Date().toISOString();
  for (const d of server.devices.values()) {
    if (d.user_id === user.id && !d.revoked) Object.assign(d, { revoked: true, revoked_at: now });
  }
  server.state.pats = server.state.pats.filter((p) => (p.user_id ?? server.state.users[0]?.id) !== user.id);
}

// The one change a PATCH of an account may ask for, or undefined for a malformed body.
const ACCOUNT_CHANGES = {
  'status:disabled': { action: 'admin.user.disable', apply: (server, u) => { u.disabled = true; signOutEverywhere(server, u); } },
  'status:active': { action: 'admin.user.enable', apply: (_server, u) => { u.disabled = false; } },
  'email_verified:true': { action: 'admin.user.confirm_email', apply: (_server, u) => { u.email_verified = true; } },
  'unlock:true': { action: 'admin.user.unlock', apply: (_server, u) => { u.locked = false; } },
  'reset_two_factor:true': { action: 'admin.user.reset_two_factor', apply: (_server, u) => { delete u.mfa_code; u.recovery_codes = []; } },
};

function accountChange(body) {
  const keys = Object.keys(body);
  if (keys.length !== 1) return undefined;
  const [key] = keys;
  const value = body[key];
  // Typed exactly: the text "true" or a status the console never sends is no change.
  const name = key === 'status' && typeof value === 'string' ? `status:${value}` : value === true ? `${key}:true` : '';
  return Object.hasOwn(ACCOUNT_CHANGES, name) ? ACCOUNT_CHANGES[name] : undefined;
}

function userTarget(server, ctx, id) {
  const user = findUser(server, id);
  if (!user) notFound(server, ctx, 'account');
  return user;
}

function vaultTarget(server, ctx, id) {
  const vault = server.state.vaults.find((v) => v.id === id);
  if (!vault) notFound(server, ctx, 'vault');
  return vault;
}

function supportTarget(server, ctx, id) {
  const message = server.areas.staff.support.find((m) => m.id === id);
  if (!message) notFound(server, ctx, 'message');
  return message;
}

const STATES = { live: (v) => !v.deleted_at, trash: (v) => !!v.deleted_at };
const SUPPORT_FILTERS = ['open', 'closed', 'all'];

export default {
  name: 'staff',
  reset: (server, state) => ({
    events: (state.audit_events ?? []).map((e) => ({ id: randomUUID(), actor_id: null, actor_email: '', metadata: {}, ip: null, ...e })),
    support: (state.support_messages ?? []).map((m, i) => ({
      id: randomUUID(), created_at: new Date(Date.UTC(2024, 0, 1) + i * 60_000).toISOString(), status: 'open', closed_at: null,
      closed_by: null, page_url: null, user_agent: '', ip: null, ...m,
    })),
    storage: state.storage ?? null,
  }),
  routes: [
    ['GET', '/v1/admin/overview', staffOnly((server, ctx) => server.json(ctx, 200, overview(server, Date.now())))],

    ['GET', '/v1/admin/users', staffOnly((server, ctx) => {
      const q = ctx.url.searchParams;
      const status = q.get('status');
      const list = server.state.users
        .filter((u) => matches(q.get('q'), u.email, u.name, u.id) && (!status || statusOf(u) === status))
        .map((u) => userRow(server, u));
      answerPage(server, ctx, list);
    })],
    ['GET', /^\/v1\/admin\/users\/([^/]+)$/, staffOnly((server, ctx, _actor, id) => {
      const user = userTarget(server, ctx, id);
      if (user) server.json(ctx, 200, userPage(server, user));
    })],
    ['PATCH', /^\/v1\/admin\/users\/([^/]+)$/, staffOnly((server, ctx, actor, id) => {
      const user = userTarget(server, ctx, id);
      const body = user && server.body(ctx);
      if (!body) return;
      const change = accountChange(body);
      if (!change) return invalid(server, ctx, 'Send exactly one change.');
      if (statusOf(user) === 'deleted') return conflict(server, ctx, 'This account is deleted.');
      change.apply(server, user);
      record(server, ctx, actor, change.action, { user_id: user.id, email: user.email });
      server.json(ctx, 200, userPage(server, user));
    })],
    ['POST', /^\/v1\/admin\/users\/([^/]+)\/sign-out$/, staffOnly((server, ctx, actor, id) => {
      const user = userTarget(server, ctx, id);
      if (!user) return;
      signOutEverywhere(server, user);
      record(server, ctx, actor, 'admin.user.sign_out', { user_id: user.id, email: user.email });
      ctx.res.writeHead(204);
      ctx.res.end();
    })],
    ['GET', /^\/v1\/admin\/users\/([^/]+)\/activity$/, staffOnly((server, ctx, _actor, id) => {
      const user = userTarget(server, ctx, id);
      if (!user) return;
      const prefix = ctx.url.searchParams.get('action') ?? '';
      const events = server.areas.staff.events
        .filter((e) => (e.actor_id === user.id || e.metadata?.user_id === user.id) && e.action.startsWith(prefix));
      answerPage(server, ctx, newestFirst(events));
    })],

    ['GET', '/v1/admin/workspaces', staffOnly((server, ctx) => {
      const q = ctx.url.searchParams.get('q');
      const list = workspaceList(server).map((w) => workspaceRow(server, w)).filter((w) => matches(q, w.name, w.slug, w.id));
      answerPage(server, ctx, list);
    })],
    ['GET', /^\/v1\/admin\/workspaces\/([^/]+)$/, staffOnly((server, ctx, _actor, id) => {
      const ws = workspaceList(server).find((w) => w.id === id);
      if (!ws) return notFound(server, ctx, 'workspace');
      server.json(ctx, 200, workspacePage(server, ws));
    })],

    ['GET', '/v1/admin/vaults', staffOnly((server, ctx) => {
      const q = ctx.url.searchParams;
      const state = q.get('state');
      if (state && !STATES[state]) return invalid(server, ctx, 'state must be live or trash.');
      const list = server.state.vaults
        .filter((v) => matches(q.get('q'), v.name, v.id) && (!state || STATES[state](v)))
        .map((v) => vaultRow(server, v));
      answerPage(server, ctx, list);
    })],
    ['DELETE', /^\/v1\/admin\/vaults\/([^/]+)$/, staffOnly((server, ctx, actor, id) => {
      const vault = vaultTarget(server, ctx, id);
      if (!vault) return;
      if (vault.deleted_at) return conflict(server, ctx, 'This vault is already in the trash.');
      const now = Date.now();
      vault.deleted_at = new Date(now).toISOString();
      vault.purge_after = new Date(now + PURGE_DAYS * DAY_MS).toISOString();
      record(server, ctx, actor, 'admin.vault.trash', { vault_id: vault.id, name: vault.name });
      server.json(ctx, 200, vaultRow(server, vault));
    })],
    ['POST', /^\/v1\/admin\/vaults\/([^/]+)\/restore$/, staffOnly((server, ctx, actor, id) => {
      const vault = vaultTarget(server, ctx, id);
      if (!vault) return;
      if (!vault.deleted_at) return conflict(server, ctx, 'This vault is not in the trash.');
      delete vault.deleted_at;
      delete vault.purge_after;
      record(server, ctx, actor, 'admin.vault.restore', { vault_id: vault.id, name: vault.name });
      server.json(ctx, 200, vaultRow(server, vault));
    })],

    ['GET', '/v1/admin/storage', staffOnly((server, ctx) => {
      const area = server.areas.staff;
      area.storage ??= countStorage(server, Date.now());
      server.json(ctx, 200, area.storage);
    })],
    ['POST', '/v1/admin/storage/recount', staffOnly((server, ctx, actor) => {
      const area = server.areas.staff;
      area.storage = countStorage(server, Date.now());
      record(server, ctx, actor, 'admin.storage.recount', { owners: area.storage.owners });
      server.json(ctx, 200, { owners: area.storage.owners });
    })],

    ['GET', '/v1/admin/log', staffOnly((server, ctx) => {
      answerPage(server, ctx, newestFirst(server.areas.staff.events.filter((e) => e.action.startsWith('admin.'))));
    })],

    ['GET', '/v1/admin/support-messages', staffOnly((server, ctx) => {
      const status = ctx.url.searchParams.get('status') ?? 'open';
      if (!SUPPORT_FILTERS.includes(status)) return invalid(server, ctx, 'status must be open, closed or all.');
      const list = server.areas.staff.support.filter((m) => status === 'all' || m.status === status);
      answerPage(server, ctx, [...list].sort((a, b) => b.created_at.localeCompare(a.created_at)));
    })],
    ['GET', /^\/v1\/admin\/support-messages\/([^/]+)$/, staffOnly((server, ctx, _actor, id) => {
      const message = supportTarget(server, ctx, id);
      if (message) server.json(ctx, 200, message);
    })],
    ['PATCH', /^\/v1\/admin\/support-messages\/([^/]+)$/, staffOnly((server, ctx, actor, id) => {
      const message = supportTarget(server, ctx, id);
      const body = message && server.body(ctx);
      if (!body) return;
      if (Object.keys(body).length !== 1 || !['open', 'closed'].includes(body.status)) {
        return invalid(server, ctx, 'status must be open or closed.');
      }
      if (body.status === 'closed' && message.status !== 'closed') {
        Object.assign(message, { status: 'closed', closed_at: new Date().toISOString(), closed_by: actor.email });
        record(server, ctx, actor, 'admin.support.close', { message_id: message.id });
      } else if (body.status === 'open' && message.status !== 'open') {
        Object.assign(message, { status: 'open', closed_at: null, closed_by: null });
        record(server, ctx, actor, 'admin.support.reopen', { message_id: message.id });
      }
      server.json(ctx, 200, message);
    })],
  ],
  control: [
    ['GET', '/_test/staff', (server, ctx) => server.json(ctx, 200, {
      events: server.areas.staff.events, support: server.areas.staff.support, storage: server.areas.staff.storage,
    })],
  ],
};
