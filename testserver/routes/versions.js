// A note's versions: every change the server keeps of a file, newest first, and restoring one, which
// commits its content as the newest version (also bringing a deleted note back).
import { openNote, putContent } from './notes.js';

const VERSIONS = /^\/v1\/vaults\/([^/]+)\/files\/([^/]+)\/versions$/;
const RESTORE = /^\/v1\/vaults\/([^/]+)\/files\/([^/]+)\/versions\/([^/]+)\/restore$/;

/** A file that the user may see, deleted or not; undefined after answering why not. */
function fileFor(server, ctx, vaultId, fileId) {
  const user = server.auth(ctx);
  if (!user) return undefined;
  const vd = server.visibleVault(user, vaultId) && server.sync.get(vaultId);
  const file = vd?.files.get(fileId);
  if (!file) {
    // A note shared with the person opens through the note rules.
    const note = openNote(server, ctx, vaultId, fileId);
    return note && { user, vd: note.vd, file: note.vd.files.get(fileId) };
  }
  return { user, vd, file };
}

function record(server, vd, fileId, v) {
  const change = vd.changes.find((c) => c.version_id === v.version_id);
  const author = server.state.users.find((u) => u.id === change?.author_id);
  const out = {
    id: v.version_id, file_id: fileId, op: change?.op ?? (v.deleted ? 'delete' : 'update'), path: v.path,
    created_at: change?.committed_at ?? new Date(0).toISOString(), deleted: v.deleted,
    author_name: author?.name ?? '',
  };
  if (change?.device_id) out.device_id = change.device_id;
  if (author?.email) out.author_email = author.email;
  if (!v.deleted && v.blob_hash) out.blob_hash = v.blob_hash;
  return out;
}

export default {
  name: 'versions',
  routes: [
    ['GET', VERSIONS, (server, ctx, vaultId, fileId) => {
      const found = fileFor(server, ctx, vaultId, fileId);
      if (!found) return;
      const limit = server.limit(ctx, ctx.url.searchParams);
      if (limit === undefined) return;
      const versions = [...found.file.versions].reverse().slice(0, limit).map((v) => record(server, found.vd, fileId, v));
      server.json(ctx, 200, { versions });
    }],
    ['POST', RESTORE, (server, ctx, vaultId, fileId, versionId) => {
      const found = fileFor(server, ctx, vaultId, fileId);
      if (!found) return;
      const v = found.file.versions.find((x) => x.version_id === versionId);
      if (!v) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such version.');
      if (v.deleted) return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'A deletion cannot be restored; choose an earlier version.');
      const content = found.vd.blobs.get(v.blob_hash)?.toString('utf8') ?? '';
      const restored = putContent(server, found.vd, fileId, content, found.user);
      if (!restored) return server.problem(ctx, 409, 'path_taken', 'Conflict', 'Another note now has this name.');
      server.json(ctx, 200, { version_id: restored });
    }],
  ],
};
