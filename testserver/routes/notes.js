// Single notes by file id, for the shared-note page: read one note and save it on top of a known
// version. Also the one access rule of the note-level areas (notes, comments, versions, co-editing):
// a note opens for whoever sees its vault, and for the people it is shared with (state key
// shared_notes, see account.js; `read_only: true` shares may read but not change it).
import { sha256 } from '../sync.js';

/**
 * How the user may use the note: {vd, current, readOnly}, or {refused} with "forbidden" (no access,
 * no such note) or "deleted".
 */
export function noteAccess(server, user, vaultId, fileId) {
  const revoked = server.areas.collab?.revoked ?? [];
  if (revoked.some((r) => r.vault_id === vaultId && r.file_id === fileId && (!r.user_id || r.user_id === user.id))) {
    return { refused: 'forbidden' };
  }
  const share = (server.areas.account?.sharedNotes ?? []).find((s) =>
    s.vault_id === vaultId && s.file_id === fileId && (s.user_id ?? server.state.users[0]?.id) === user.id);
  const own = !!server.visibleVault(user, vaultId);
  if (!own && !(share && share.available !== false)) return { refused: 'forbidden' };
  const vd = server.sync.get(vaultId);
  const current = vd?.current(fileId);
  if (!current) return { refused: 'forbidden' };
  if (current.deleted) return { refused: 'deleted' };
  return { vd, current, readOnly: !own && !!share?.read_only };
}

/** The user and the note's access for a request, or undefined after answering the refusal. */
export function openNote(server, ctx, vaultId, fileId, { write = false } = {}) {
  const user = server.auth(ctx);
  if (!user) return undefined;
  const a = noteAccess(server, user, vaultId, fileId);
  if (a.refused) {
    server.problem(ctx, 404, 'not_found', 'Not Found', 'No such note, or it is not shared with you.');
    return undefined;
  }
  if (write && a.readOnly) {
    server.problem(ctx, 403, 'forbidden', 'Forbidden', 'This note is shared with you for reading only.');
    return undefined;
  }
  return { user, ...a };
}

export function textOf(vd, version) {
  if (!version || version.deleted || !version.blob_hash) return '';
  return vd.blobs.get(version.blob_hash)?.toString('utf8') ?? '';
}

/**
 * Commits new content for an existing file (reviving it when deleted) as the user; gives the new
 * version id, or undefined when the commit was refused (a deleted file's name was taken meanwhile).
 */
export function putContent(server, vd, fileId, content, user) {
  const buf = Buffer.from(content, 'utf8');
  const hash = sha256(buf);
  vd.blobs.set(hash, buf);
  const out = vd.commit(
    [{ type: 'put', file_id: fileId, base_version_id: vd.current(fileId).version_id, blob_hash: hash, size: buf.length }],
    { authorId: user.id },
  );
  if (out.conflicts) return undefined;
  server.pushHead(vd);
  return out.results[0].version_id;
}

const NOTE = /^\/v1\/vaults\/([^/]+)\/notes\/([^/]+)$/;

export default {
  name: 'notes',
  routes: [
    ['GET', NOTE, (server, ctx, vaultId, fileId) => {
      const note = openNote(server, ctx, vaultId, fileId);
      if (!note) return;
      server.json(ctx, 200, { version_id: note.current.version_id, content: textOf(note.vd, note.current), path: note.current.path });
    }],
    ['PUT', NOTE, (server, ctx, vaultId, fileId) => {
      const note = openNote(server, ctx, vaultId, fileId, { write: true });
      if (!note) return;
      const b = server.body(ctx);
      if (!b) return;
      if (typeof b.content !== 'string' || typeof b.base_version_id !== 'string') {
        return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'content and base_version_id are required.');
      }
      if (b.base_version_id !== note.current.version_id) {
        return server.problem(ctx, 409, 'version_conflict', 'Conflict', 'Someone saved a newer version of this note.');
      }
      const versionId = putContent(server, note.vd, fileId, b.content, note.user);
      if (!versionId) return server.problem(ctx, 409, 'version_conflict', 'Conflict', 'Someone saved a newer version of this note.');
      server.json(ctx, 200, { version_id: versionId });
    }],
  ],
};
