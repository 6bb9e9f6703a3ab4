// Who may open a vault's folders and notes, and the screens about it: the private and limited folders
// (made, listed and lifted), the access of one path with everyone who can open it, a note's
// information, and the whole-vault export. Grants and teams are the vault menu's (vault-menu.js);
// the other areas ask here for a user's level at a path.
//
// Rules: a personal vault is its owner's. In a workspace vault the workspace's owner and admins
// manage everything but other members' private folders; members may write and guests comment unless
// grants give more (a grant names a user or a team, a level, and a folder or note, "" for all). A
// private folder opens for the member who made it alone; a limited folder only for the grants set at
// or below it, and for the workspace's owner and admins.
//
// State keys: restrictions [{id?, vault_id, folder, private, owner_id? | owner_email?}] (a private
// folder's maker); groups (see vault-menu.js) may list their members: [{..., members: [user id]}].
import { randomUUID } from 'node:crypto';
import { crc32 } from 'node:zlib';
import { memberOf } from './workspaces.js';

export const LEVELS = ['read', 'comment', 'write', 'admin'];
const rank = (level) => LEVELS.indexOf(level);
const ROLE_LEVEL = { owner: 'admin', admin: 'admin', member: 'write', guest: 'comment' };

function workspaceOf(server, vault) {
  return vault.workspace_id ? server.areas.workspaces?.list.find((w) => w.id === vault.workspace_id) : undefined;
}

const grantsOf = (server, vaultId) => (server.areas.vaultMenu?.grants ?? []).filter((g) => g.vault_id === vaultId);
const groupOf = (server, vault, id) => (server.areas.vaultMenu?.groups ?? []).find((g) => g.workspace_id === vault.workspace_id && g.id === id);

function grantHolds(server, vault, grant, user) {
  if (grant.principal_type === 'user') return grant.principal_id === user.id;
  return (groupOf(server, vault, grant.principal_id)?.members ?? []).includes(user.id);
}

/** Whether a path lies at or below a folder ("" holds everything). */
const within = (path, folder) => folder === '' || path === folder || path.startsWith(folder + '/');

/** The private folder and the limit that cover a path, the deepest of each. */
function covering(server, vaultId, path) {
  const list = server.areas.vaultAccess.restrictions.filter((r) => r.vault_id === vaultId && within(path, r.folder));
  const deepest = (rs) => rs.sort((a, b) => b.folder.length - a.folder.length)[0];
  return { privateOne: deepest(list.filter((r) => r.private)), limit: deepest(list.filter((r) => !r.private)) };
}

/** The user's level at a path ("" for the whole vault), or null when it does not open for them. */
export function levelFor(server, vault, user, path) {
  const { privateOne, limit } = covering(server, vault.id, path);
  if (privateOne) return privateOne.owner_id === user.id ? 'admin' : null;
  if (!vault.workspace_id) return vault.owner_id === undefined || vault.owner_id === user.id ? 'admin' : null;
  const ws = workspaceOf(server, vault);
  const role = ws && memberOf(ws, user)?.role;
  if (role === 'owner' || role === 'admin') return 'admin';
  let level = limit ? null : ROLE_LEVEL[role] ?? null;
  for (const g of grantsOf(server, vault.id)) {
    if (!within(path, g.folder) || (limit && !within(g.folder, limit.folder)) || !grantHolds(server, vault, g, user)) continue;
    if (level === null || rank(g.access) > rank(level)) level = g.access;
  }
  return level;
}

export function isVaultAdmin(server, vault, user) {
  return levelFor(server, vault, user, '') === 'admin';
}

/** The user and the vault when it is visible to them; undefined after answering. */
export function vaultFor(server, ctx, vaultId) {
  const user = server.auth(ctx);
  if (!user) return undefined;
  const vault = server.visibleVault(user, vaultId);
  if (!vault) {
    server.problem(ctx, 404, 'not_found', 'Not Found', 'No such vault.');
    return undefined;
  }
  return { user, vault };
}

/** A live file of the vault that opens for the user, with its current version; undefined after answering. */
export function liveFile(server, ctx, vault, user, fileId) {
  const vd = server.vaultData(vault.id);
  const current = vd.current(fileId);
  if (!current || current.deleted || levelFor(server, vault, user, current.path) === null) {
    server.problem(ctx, 404, 'not_found', 'Not Found', 'No such note.');
    return undefined;
  }
  return { vd, current };
}

function person(server, id) {
  const u = server.state.users.find((x) => x.id === id);
  return u ? { id: u.id, name: u.name ?? '', email: u.email } : undefined;
}

/** The access of a path as the server tells it to the user. */
export function pathAccess(server, vault, user, path) {
  const { privateOne, limit } = covering(server, vault.id, path);
  const own = server.areas.vaultAccess.restrictions.find((r) => r.vault_id === vault.id && r.folder === path);
  const ws = workspaceOf(server, vault);
  const role = ws && memberOf(ws, user)?.role;
  const out = {
    private: !!privateOne,
    restricted: !privateOne && !!limit,
    openers: [],
    can_manage: false,
    can_make_private: !!ws && (role === 'owner' || role === 'admin' || role === 'member'),
  };
  if (own) out.restriction = { id: own.id, private: own.private };
  if (privateOne) {
    const maker = person(server, privateOne.owner_id) ?? { id: '', name: '', email: '' };
    out.openers.push({ kind: 'owner', ...maker, access: 'admin', folder: privateOne.folder });
    out.can_make_private = privateOne.owner_id === user.id;
    return out;
  }
  if (limit) out.restricted_at = limit.folder;
  out.can_manage = isVaultAdmin(server, vault, user);
  if (ws) {
    for (const m of ws.members) {
      if (m.role !== 'owner' && m.role !== 'admin') continue;
      const u = server.state.users.find((x) => x.id === m.user_id || (m.email && x.email.toLowerCase() === m.email.toLowerCase()));
      out.openers.push({ kind: m.role, id: u?.id ?? '', name: u?.name ?? '', email: u?.email ?? m.email ?? '', access: 'admin', folder: '' });
    }
  } else {
    const owner = person(server, vault.owner_id);
    if (owner) out.openers.push({ kind: 'owner', ...owner, access: 'admin', folder: '' });
  }
  for (const g of grantsOf(server, vault.id)) {
    if (!within(path, g.folder) || (limit && !within(g.folder, limit.folder))) continue;
    const base = { id: g.principal_id, access: g.access, folder: g.folder, grant_id: g.id };
    if (g.principal_type === 'group') {
      const group = groupOf(server, vault, g.principal_id);
      out.openers.push({ kind: 'group', ...base, name: group?.name ?? '', email: '', members: group?.members?.length ?? 0 });
    } else {
      const u = person(server, g.principal_id);
      out.openers.push({ kind: 'user', ...base, name: u?.name ?? '', email: u?.email ?? '' });
    }
  }
  return out;
}

/** A zip holding the files as they are (stored, not compressed), as the export hands it out. */
export function storedZip(files) {
  const parts = [];
  const central = [];
  let offset = 0;
  for (const { path, data } of files) {
    const name = Buffer.from(path, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // names are UTF-8
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    parts.push(local, name, data);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(20, 4);
    entry.writeUInt16LE(20, 6);
    entry.writeUInt16LE(0x0800, 8);
    entry.writeUInt32LE(crc, 16);
    entry.writeUInt32LE(data.length, 20);
    entry.writeUInt32LE(data.length, 24);
    entry.writeUInt16LE(name.length, 28);
    entry.writeUInt32LE(offset, 42);
    central.push(entry, name);
    offset += local.length + name.length + data.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, directory, end]);
}

const restrictionRecord = (r) => ({ id: r.id, folder: r.folder, private: r.private });
const cleanPath = (p) => (typeof p === 'string' ? p.replace(/^\/+|\/+$/g, '') : '');

function noContent(ctx) {
  ctx.res.writeHead(204);
  ctx.res.end();
}

const RESTRICTIONS = /^\/v1\/vaults\/([^/]+)\/restrictions$/;

export default {
  name: 'vaultAccess',
  reset: (server, state) => ({
    restrictions: (state.restrictions ?? []).map((r) => ({
      id: r.id ?? randomUUID(), ...r, private: !!r.private,
      owner_id: r.owner_id ?? server.state.users.find((u) => u.email.toLowerCase() === r.owner_email?.toLowerCase())?.id,
    })),
  }),
  routes: [
    ['GET', RESTRICTIONS, (server, ctx, vaultId) => {
      const found = vaultFor(server, ctx, vaultId);
      if (!found) return;
      const items = server.areas.vaultAccess.restrictions.filter((r) => r.vault_id === vaultId).map(restrictionRecord);
      server.json(ctx, 200, { items });
    }],
    ['POST', RESTRICTIONS, (server, ctx, vaultId) => {
      const found = vaultFor(server, ctx, vaultId);
      if (!found) return;
      const b = server.body(ctx);
      if (!b) return;
      const path = cleanPath(b.path);
      if (path === '') return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'Choose a folder or note.');
      const access = pathAccess(server, found.vault, found.user, path);
      const allowed = b.private === true ? access.can_make_private && !access.private : access.can_manage;
      if (!allowed) return server.problem(ctx, 403, 'forbidden', 'Forbidden', "You can't change who opens this.");
      const list = server.areas.vaultAccess.restrictions;
      if (list.some((r) => r.vault_id === vaultId && r.folder === path)) {
        return server.problem(ctx, 409, 'conflict', 'Conflict', 'This folder already has its own access.');
      }
      const r = { id: randomUUID(), vault_id: vaultId, folder: path, private: b.private === true };
      if (r.private) r.owner_id = found.user.id;
      list.push(r);
      server.json(ctx, 201, restrictionRecord(r));
    }],
    ['DELETE', /^\/v1\/vaults\/([^/]+)\/restrictions\/([^/]+)$/, (server, ctx, vaultId, id) => {
      const found = vaultFor(server, ctx, vaultId);
      if (!found) return;
      const list = server.areas.vaultAccess.restrictions;
      const i = list.findIndex((r) => r.vault_id === vaultId && r.id === id);
      if (i < 0) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such folder setting.');
      // Admins make a private folder shared again without opening it; its maker may too.
      const allowed = isVaultAdmin(server, found.vault, found.user) || (list[i].private && list[i].owner_id === found.user.id);
      if (!allowed) return server.problem(ctx, 403, 'forbidden', 'Forbidden', "You can't change who opens this.");
      list.splice(i, 1);
      noContent(ctx);
    }],
    ['GET', /^\/v1\/vaults\/([^/]+)\/access$/, (server, ctx, vaultId) => {
      const found = vaultFor(server, ctx, vaultId);
      if (found) server.json(ctx, 200, pathAccess(server, found.vault, found.user, cleanPath(ctx.url.searchParams.get('path'))));
    }],
    ['GET', /^\/v1\/vaults\/([^/]+)\/files\/([^/]+)\/info$/, (server, ctx, vaultId, fileId) => {
      const found = vaultFor(server, ctx, vaultId);
      if (!found) return;
      const { vault, user } = found;
      const file = liveFile(server, ctx, vault, user, fileId);
      if (!file) return;
      const changes = file.vd.changes.filter((c) => c.file_id === fileId);
      const first = changes[0];
      const last = changes[changes.length - 1];
      const out = {
        path: file.current.path,
        created_at: first?.committed_at ?? vault.created_at,
        modified_at: last?.committed_at ?? vault.updated_at,
        size: file.current.size,
        versions: file.vd.files.get(fileId).versions.length,
        access: pathAccess(server, vault, user, file.current.path),
        shared_with: (server.areas.noteSharing?.sharesOf(server, vaultId, fileId) ?? []).map((s) => s.email),
      };
      const creator = first && person(server, first.author_id);
      const modifier = last && person(server, last.author_id);
      if (creator) out.created_by = creator;
      if (modifier) out.modified_by = modifier;
      server.json(ctx, 200, out);
    }],
    ['GET', /^\/v1\/vaults\/([^/]+)\/export$/, (server, ctx, vaultId) => {
      const found = vaultFor(server, ctx, vaultId);
      if (!found) return;
      const vd = server.vaultData(vaultId);
      const files = vd.treeAt(vd.seq)
        .filter((f) => levelFor(server, found.vault, found.user, f.path) !== null)
        .map((f) => ({ path: f.path, data: vd.blobs.get(f.blob_hash) ?? Buffer.alloc(0) }));
      // A header holds Latin-1 only; the page falls back to the vault's own name when it needs more.
      const name = found.vault.name.replace(/[^A-Za-z0-9 ._()-]/g, '-');
      server.send(ctx, 200, 'application/zip', storedZip(files), {
        'Content-Disposition': `attachment; filename="${name}.zip"`,
        'Access-Control-Expose-Headers': 'Content-Disposition',
      });
    }],
  ],
};
