// Comment threads on notes: roots (on the whole note or anchored to a passage) with one level of
// replies, resolving and reopening, deleting one's own, and mentions that notify the mentioned
// people. State key: comments
// [{id?, vault_id, file_id, parent_id?, anchor?, body, author_id?, created_at?, resolved_at?,
// deleted?}] (without author_id: the first user's).
import { randomUUID } from 'node:crypto';
import { openNote } from './notes.js';

const MAX_BODY = 10_000;

function isAnchor(a) {
  return a !== null && typeof a === 'object' && !Array.isArray(a) &&
    ['quote', 'prefix', 'suffix'].every((k) => typeof a[k] === 'string') && Number.isInteger(a.line) && a.line >= 0;
}

function record(server, c) {
  const author = server.state.users.find((u) => u.id === c.author_id);
  const out = { id: c.id, body: c.deleted ? '' : c.body, author_id: c.author_id, created_at: c.created_at, deleted: !!c.deleted };
  if (c.parent_id) out.parent_id = c.parent_id;
  if (c.anchor) out.anchor = c.anchor;
  if (c.resolved_at) out.resolved_at = c.resolved_at;
  if (author?.name) out.author_name = author.name;
  if (author?.email) out.author_email = author.email;
  return out;
}

/** The comment with this id in the vault, when the user may open its note; else answered. */
function commentFor(server, ctx, vaultId, id) {
  const c = server.areas.comments.list.find((x) => x.id === id && x.vault_id === vaultId);
  if (!c) {
    if (server.auth(ctx)) server.problem(ctx, 404, 'not_found', 'Not Found', 'No such comment.');
    return undefined;
  }
  const note = openNote(server, ctx, vaultId, c.file_id);
  return note && { c, user: note.user };
}

const FILE_COMMENTS = /^\/v1\/vaults\/([^/]+)\/files\/([^/]+)\/comments$/;
const ONE_COMMENT = /^\/v1\/vaults\/([^/]+)\/comments\/([^/]+)$/;

export default {
  name: 'comments',
  reset: (server, state) => ({
    list: (state.comments ?? []).map((c, i) => ({
      id: randomUUID(),
      author_id: server.state.users[0]?.id,
      created_at: new Date(Date.UTC(2024, 0, 1) + i * 60_000).toISOString(),
      ...c,
    })),
  }),
  routes: [
    ['GET', FILE_COMMENTS, (server, ctx, vaultId, fileId) => {
      if (!openNote(server, ctx, vaultId, fileId)) return;
      const items = server.areas.comments.list.filter((c) => c.vault_id === vaultId && c.file_id === fileId).map((c) => record(server, c));
      server.json(ctx, 200, { items });
    }],
    ['POST', FILE_COMMENTS, (server, ctx, vaultId, fileId) => {
      const note = openNote(server, ctx, vaultId, fileId);
      if (!note) return;
      const b = server.body(ctx);
      if (!b) return;
      const body = typeof b.body === 'string' ? b.body.trim() : '';
      const invalid = (detail) => server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', detail);
      if (body === '' || body.length > MAX_BODY) return invalid(`body: 1 to ${MAX_BODY} characters.`);
      if (b.anchor !== undefined && b.anchor !== null && !isAnchor(b.anchor)) return invalid('anchor: quote, prefix, suffix and line.');
      if (b.mentions !== undefined && (!Array.isArray(b.mentions) || !b.mentions.every((m) => typeof m === 'string'))) {
        return invalid('mentions: a list of user ids.');
      }
      const list = server.areas.comments.list;
      if (b.parent_id !== undefined && b.parent_id !== null) {
        const parent = list.find((c) => c.id === b.parent_id && c.vault_id === vaultId && c.file_id === fileId);
        if (!parent || parent.parent_id) return invalid('parent_id: a comment without a parent on this note.');
        if (b.anchor) return invalid('anchor: replies are not anchored.');
      }
      const c = {
        id: randomUUID(), vault_id: vaultId, file_id: fileId, body, author_id: note.user.id, created_at: new Date().toISOString(),
        ...(b.parent_id ? { parent_id: b.parent_id } : {}), ...(b.anchor ? { anchor: b.anchor } : {}),
      };
      list.push(c);
      const notifications = server.areas.account?.notifications;
      for (const id of new Set(b.mentions ?? [])) {
        if (id === note.user.id || !server.state.users.some((u) => u.id === id)) continue;
        notifications?.push({ id: randomUUID(), user_id: id, kind: 'mention', actor_name: note.user.name, actor_email: note.user.email,
          vault_id: vaultId, file_id: fileId, path: note.current.path, created_at: c.created_at, read_at: null });
      }
      server.json(ctx, 201, record(server, c));
    }],
    ['PATCH', ONE_COMMENT, (server, ctx, vaultId, id) => {
      const found = commentFor(server, ctx, vaultId, id);
      if (!found) return;
      const b = server.body(ctx);
      if (!b) return;
      if (typeof b.resolved !== 'boolean') return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'resolved must be true or false.');
      if (b.resolved) found.c.resolved_at ??= new Date().toISOString();
      else delete found.c.resolved_at;
      server.json(ctx, 200, record(server, found.c));
    }],
    ['DELETE', ONE_COMMENT, (server, ctx, vaultId, id) => {
      const found = commentFor(server, ctx, vaultId, id);
      if (!found) return;
      const { c, user } = found;
      if (c.author_id !== user.id) return server.problem(ctx, 403, 'forbidden', 'Forbidden', 'Only its author can delete a comment.');
      const list = server.areas.comments.list;
      // A root with replies stays, marked deleted, so that the thread keeps its replies.
      if (list.some((x) => x.parent_id === c.id)) c.deleted = true;
      else list.splice(list.indexOf(c), 1);
      ctx.res.writeHead(204);
      ctx.res.end();
    }],
  ],
  control: [
    ['GET', '/_test/comments', (server, ctx) => server.json(ctx, 200, server.areas.comments.list)],
  ],
};
