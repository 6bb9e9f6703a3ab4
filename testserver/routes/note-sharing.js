// One note shared by e-mail (the person sees that note only), people to suggest from the caller's
// workspaces, and notes published as public pages with an optional password. Sharing and publishing
// need write access to the note; guests and readers are refused.
//
// State keys: note_shares [{id?, vault_id, file_id? | path?, email}], published [{vault_id, file_id? |
// path?, slug, password?}] (a seeded entry may name its note by path, as file ids are made when files
// are written).
import { randomBytes, randomUUID } from 'node:crypto';
import { fieldProblem } from './auth.js';
import { memberOf } from './workspaces.js';
import { LEVELS, levelFor, liveFile, vaultFor } from './vault-access.js';

const SLUG = /^[a-z0-9](?:[a-z0-9-]{1,62}[a-z0-9])?$/;
const MIN_PAGE_PASSWORD = 6;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** Whether a seeded or made record names this note, by its id or its current path. */
function names(server, record, vaultId, fileId) {
  if (record.vault_id !== vaultId) return false;
  if (record.file_id) return record.file_id === fileId;
  const current = server.sync.get(vaultId)?.current(fileId);
  return !!current && !current.deleted && record.path === current.path;
}

/** The note when the user may change it; undefined after answering. */
function writableNote(server, ctx, vaultId, fileId) {
  const found = vaultFor(server, ctx, vaultId);
  if (!found) return undefined;
  const file = liveFile(server, ctx, found.vault, found.user, fileId);
  if (!file) return undefined;
  const level = levelFor(server, found.vault, found.user, file.current.path);
  if (LEVELS.indexOf(level) < LEVELS.indexOf('write')) {
    server.problem(ctx, 403, 'forbidden', 'Forbidden', 'You can read this note but not share or publish it.');
    return undefined;
  }
  return { ...found, ...file };
}

function pageOf(server, ctx, page, fileId) {
  const origin = `http://${ctx.req.headers.host ?? '127.0.0.1'}`;
  return { file_id: fileId, url: `${origin}/p/${page.slug}`, slug: page.slug, protected: !!page.password };
}

function noContent(ctx) {
  ctx.res.writeHead(204);
  ctx.res.end();
}

const SHARES = /^\/v1\/vaults\/([^/]+)\/files\/([^/]+)\/shares$/;
const SHARE = /^\/v1\/vaults\/([^/]+)\/files\/([^/]+)\/shares\/([^/]+)$/;
const PUBLISH = /^\/v1\/vaults\/([^/]+)\/files\/([^/]+)\/publish$/;

export default {
  name: 'noteSharing',
  reset: (_server, state) => ({
    shares: (state.note_shares ?? []).map((s) => ({ id: s.id ?? randomUUID(), ...s })),
    pages: (state.published ?? []).map((p) => ({ ...p })),
    /** The e-mail shares of a note, for its information. */
    sharesOf(server, vaultId, fileId) {
      return this.shares.filter((s) => names(server, s, vaultId, fileId));
    },
  }),
  routes: [
    ['GET', SHARES, (server, ctx, vaultId, fileId) => {
      const found = vaultFor(server, ctx, vaultId);
      if (!found || !liveFile(server, ctx, found.vault, found.user, fileId)) return;
      const items = server.areas.noteSharing.sharesOf(server, vaultId, fileId).map((s) => ({ id: s.id, email: s.email }));
      server.json(ctx, 200, { items });
    }],
    ['POST', SHARES, (server, ctx, vaultId, fileId) => {
      const note = writableNote(server, ctx, vaultId, fileId);
      if (!note) return;
      const b = server.body(ctx);
      if (!b) return;
      const email = typeof b.email === 'string' ? b.email.trim() : '';
      if (!EMAIL.test(email)) return fieldProblem(server, ctx, 422, 'validation_failed', 'Enter an email address.', 'email');
      if (email.toLowerCase() === note.user.email.toLowerCase()) {
        return fieldProblem(server, ctx, 422, 'validation_failed', 'This note is already yours.', 'email');
      }
      const area = server.areas.noteSharing;
      if (area.sharesOf(server, vaultId, fileId).some((s) => s.email.toLowerCase() === email.toLowerCase())) {
        return fieldProblem(server, ctx, 409, 'already_shared', `Already shared with ${email}.`, 'email');
      }
      const share = { id: randomUUID(), vault_id: vaultId, file_id: fileId, email };
      area.shares.push(share);
      const invited = server.state.users.find((u) => u.email.toLowerCase() === email.toLowerCase());
      if (invited && server.areas.account) {
        server.areas.account.sharedNotes.push({ id: randomUUID(), user_id: invited.id, vault_id: vaultId, file_id: fileId,
          path: note.current.path, owner_name: note.user.name, owner_email: note.user.email, available: true });
      }
      server.json(ctx, 201, { id: share.id, email });
    }],
    ['DELETE', SHARE, (server, ctx, vaultId, fileId, shareId) => {
      if (!writableNote(server, ctx, vaultId, fileId)) return;
      const area = server.areas.noteSharing;
      const i = area.shares.findIndex((s) => s.id === shareId && names(server, s, vaultId, fileId));
      if (i < 0) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such share.');
      const [gone] = area.shares.splice(i, 1);
      if (server.areas.account) {
        const shared = server.areas.account.sharedNotes;
        const invited = server.state.users.find((u) => u.email.toLowerCase() === gone.email.toLowerCase());
        const j = shared.findIndex((s) => s.vault_id === vaultId && s.file_id === fileId && s.user_id === invited?.id);
        if (j >= 0) shared.splice(j, 1);
      }
      noContent(ctx);
    }],
    ['GET', '/v1/me/people', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const q = (ctx.url.searchParams.get('q') ?? '').trim().toLowerCase();
      const seen = new Set([user.id]);
      const items = [];
      for (const ws of server.areas.workspaces?.list ?? []) {
        if (!memberOf(ws, user)) continue;
        for (const m of ws.members) {
          const u = server.state.users.find((x) => x.id === m.user_id || (m.email && x.email.toLowerCase() === m.email.toLowerCase()));
          if (!u || seen.has(u.id)) continue;
          seen.add(u.id);
          if (q && !u.email.toLowerCase().includes(q) && !(u.name ?? '').toLowerCase().includes(q)) continue;
          items.push({ user_id: u.id, email: u.email, name: u.name ?? '' });
        }
      }
      server.json(ctx, 200, { items });
    }],
    ['GET', /^\/v1\/vaults\/([^/]+)\/published$/, (server, ctx, vaultId) => {
      const found = vaultFor(server, ctx, vaultId);
      if (!found) return;
      const vd = server.sync.get(vaultId);
      const items = [];
      for (const page of server.areas.noteSharing.pages) {
        if (page.vault_id !== vaultId) continue;
        const fileId = page.file_id ?? [...(vd?.files.keys() ?? [])].find((id) => names(server, page, vaultId, id));
        if (fileId) items.push(pageOf(server, ctx, page, fileId));
      }
      server.json(ctx, 200, { items });
    }],
    ['PUT', PUBLISH, (server, ctx, vaultId, fileId) => {
      if (!writableNote(server, ctx, vaultId, fileId)) return;
      const b = server.body(ctx);
      if (!b) return;
      const pages = server.areas.noteSharing.pages;
      let page = pages.find((p) => names(server, p, vaultId, fileId));
      if (b.slug !== undefined) {
        if (typeof b.slug !== 'string' || !SLUG.test(b.slug)) {
          return fieldProblem(server, ctx, 422, 'validation_failed', 'Use 3 to 64 lower-case letters, digits, and dashes.', 'slug');
        }
        if (pages.some((p) => p !== page && p.slug === b.slug)) {
          return fieldProblem(server, ctx, 409, 'slug_taken', 'This address is taken.', 'slug');
        }
      }
      if (b.password !== undefined && (typeof b.password !== 'string' || (b.password !== '' && b.password.length < MIN_PAGE_PASSWORD))) {
        return fieldProblem(server, ctx, 422, 'validation_failed', `Use at least ${MIN_PAGE_PASSWORD} characters.`, 'password');
      }
      if (!page) pages.push((page = { vault_id: vaultId, file_id: fileId, slug: randomBytes(5).toString('hex') }));
      page.file_id = fileId;
      if (b.slug !== undefined) page.slug = b.slug;
      // Absent keeps the password; "" removes it.
      if (b.password !== undefined) page.password = b.password === '' ? undefined : b.password;
      server.json(ctx, 200, pageOf(server, ctx, page, fileId));
    }],
    ['DELETE', PUBLISH, (server, ctx, vaultId, fileId) => {
      if (!writableNote(server, ctx, vaultId, fileId)) return;
      const pages = server.areas.noteSharing.pages;
      const i = pages.findIndex((p) => names(server, p, vaultId, fileId));
      if (i < 0) return server.problem(ctx, 404, 'not_found', 'Not Found', 'This note is not published.');
      pages.splice(i, 1);
      noContent(ctx);
    }],
  ],
};
