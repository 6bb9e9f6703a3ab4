// The sync half of the test server: per-vault change feed, tree, blobs, uploads and commits, and
// the realtime websocket that pushes new heads. Kept in memory; every version of every file and
// every blob stays until the state is reset.
import { createHash, randomUUID } from 'node:crypto';

export const MAX_OPS = 1000;

export function sha256(buf) {
  return createHash('sha256').update(buf).digest('hex');
}

// Paths compare case-folded and in one Unicode form, as the real server keys them.
export function pathKey(p) {
  return p.normalize('NFC').toLowerCase();
}

export function validPath(p) {
  if (typeof p !== 'string' || p.length === 0 || p.length > 1024) return false;
  if (p.startsWith('/') || p.endsWith('/') || p.includes('\\') || p.includes('\0')) return false;
  return p.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

export function kindOf(p) {
  const ext = p.includes('.') ? p.slice(p.lastIndexOf('.') + 1).toLowerCase() : '';
  if (ext === 'md' || ext === 'markdown') return 'markdown';
  if (['txt', 'json', 'csv', 'yaml', 'yml', 'css', 'js', 'ts', 'html', 'xml', 'svg', 'canvas'].includes(ext)) return 'text';
  return 'binary';
}

function contentTypeOf(p) {
  const k = kindOf(p);
  if (k === 'markdown') return 'text/markdown';
  if (k === 'text') return 'text/plain';
  return 'application/octet-stream';
}

export class VaultData {
  constructor(id) {
    this.id = id;
    this.seq = 0;
    this.files = new Map();    // file id -> {file_id, versions: [{seq, version_id, path, blob_hash, size, deleted}]}
    this.changes = [];         // in seq order
    this.floor = 0;            // the feed no longer holds changes at or below this seq
    this.blobs = new Map();    // hash -> Buffer
    this.uploads = new Map();  // upload id -> {hash, size, chunks: Buffer[], received}
    this.idempotent = new Map(); // key -> {status, body}
  }

  current(fileId) {
    const f = this.files.get(fileId);
    return f ? f.versions[f.versions.length - 1] : undefined;
  }

  // The live file holding a key, if any (optionally ignoring one file id).
  liveByKey(key, except) {
    for (const [id, f] of this.files) {
      if (id === except) continue;
      const v = f.versions[f.versions.length - 1];
      if (!v.deleted && pathKey(v.path) === key) return id;
    }
    return undefined;
  }

  fileState(fileId) {
    const v = this.current(fileId);
    return { deleted: v.deleted, file_id: fileId, path: v.path, version_id: v.version_id };
  }

  treeAt(at) {
    const out = [];
    for (const [id, f] of this.files) {
      let v;
      for (const x of f.versions) if (x.seq <= at) v = x;
      if (v && !v.deleted) {
        out.push({ blob_hash: v.blob_hash, content_type: contentTypeOf(v.path), file_id: id, kind: kindOf(v.path),
          path: v.path, size: v.size, version_id: v.version_id });
      }
    }
    out.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    return out;
  }

  // Drops every change that a later change of the same file supersedes, up to `through`; the feed
  // then answers cursors below that point with cursor_expired.
  compact(through = this.seq) {
    const latest = new Map();
    for (const c of this.changes) latest.set(c.file_id, c.seq);
    this.changes = this.changes.filter((c) => c.seq > through || latest.get(c.file_id) === c.seq);
    this.floor = Math.max(this.floor, through);
  }

  // Applies validated operations; gives {results, head_seq} or {conflicts}. All or nothing.
  commit(ops, { authorId, deviceId }) {
    // Dry run on a shadow of the current versions, so later operations see earlier ones.
    const shadow = new Map();
    const cur = (id) => (shadow.has(id) ? shadow.get(id) : this.current(id));
    // Live files by key, kept up to date as the dry run goes (one pass over the vault, not one per op).
    const byKey = new Map();
    for (const [id, f] of this.files) {
      const v = f.versions[f.versions.length - 1];
      if (!v.deleted) byKey.set(pathKey(v.path), id);
    }
    const liveKey = (key, except) => {
      const id = byKey.get(key);
      return id === except ? undefined : id;
    };
    const track = (id, before, after) => {
      if (before && !before.deleted && byKey.get(pathKey(before.path)) === id) byKey.delete(pathKey(before.path));
      if (after && !after.deleted) byKey.set(pathKey(after.path), id);
    };
    const conflicts = [];
    const plan = [];
    ops.forEach((op, i) => {
      const conflict = (code, id) => conflicts.push({ code, op_index: i, ...(id ? { current: this.#stateOf(id, cur(id)) } : {}) });
      if (op.type === 'put' && !op.file_id) {
        const other = liveKey(pathKey(op.path));
        if (other) return conflict('path_taken', other);
        const id = randomUUID();
        const v = { seq: 0, version_id: randomUUID(), path: op.path, blob_hash: op.blob_hash, size: op.size, deleted: false };
        shadow.set(id, v);
        track(id, undefined, v);
        plan.push({ i, id, v, op: 'create' });
        return;
      }
      const v0 = cur(op.file_id);
      if (!v0) return conflict('not_found');
      if (op.base_version_id !== v0.version_id) return conflict('version_mismatch', op.file_id);
      if (op.type === 'put') {
        if (v0.deleted) {
          const other = liveKey(pathKey(v0.path), op.file_id);
          if (other) return conflict('path_taken', other);
        }
        const v = { ...v0, version_id: randomUUID(), blob_hash: op.blob_hash, size: op.size, deleted: false };
        shadow.set(op.file_id, v);
        track(op.file_id, v0, v);
        plan.push({ i, id: op.file_id, v, op: v0.deleted ? 'restore' : 'update' });
      } else if (op.type === 'rename') {
        if (v0.deleted) return conflict('deleted', op.file_id);
        const other = liveKey(pathKey(op.new_path), op.file_id);
        if (other) return conflict('path_taken', other);
        const v = { ...v0, version_id: randomUUID(), path: op.new_path, old_path: v0.path };
        shadow.set(op.file_id, v);
        track(op.file_id, v0, v);
        plan.push({ i, id: op.file_id, v, op: 'rename' });
      } else if (op.type === 'delete') {
        if (v0.deleted) return conflict('deleted', op.file_id);
        const v = { ...v0, version_id: randomUUID(), blob_hash: '', size: 0, deleted: true };
        shadow.set(op.file_id, v);
        track(op.file_id, v0, v);
        plan.push({ i, id: op.file_id, v, op: 'delete' });
      }
    });
    if (conflicts.length) return { conflicts };
    const results = [];
    const committedAt = new Date().toISOString();
    for (const p of plan) {
      const v = { ...p.v, seq: ++this.seq };
      delete v.old_path;
      if (!this.files.has(p.id)) this.files.set(p.id, { file_id: p.id, versions: [] });
      this.files.get(p.id).versions.push(v);
      const change = { author_id: authorId, committed_at: committedAt, content_type: contentTypeOf(v.path),
        deleted: v.deleted, file_id: p.id, kind: kindOf(v.path), op: p.op, path: v.path, seq: v.seq,
        size: v.size, version_id: v.version_id };
      if (!v.deleted) change.blob_hash = v.blob_hash;
      if (p.v.old_path) change.old_path = p.v.old_path;
      if (deviceId) change.device_id = deviceId;
      this.changes.push(change);
      results.push({ file_id: p.id, op_index: p.i, seq: v.seq, version_id: v.version_id });
    }
    return { results, head_seq: this.seq };
  }

  #stateOf(id, v) {
    return { deleted: v.deleted, file_id: id, path: v.path, version_id: v.version_id };
  }
}

// Validates the shape of commit operations; gives an error text or undefined.
export function checkOps(ops, blobs) {
  if (!Array.isArray(ops) || ops.length === 0) return 'ops must be a non-empty list.';
  if (ops.length > MAX_OPS) return `at most ${MAX_OPS} operations per commit.`;
  for (const [i, op] of ops.entries()) {
    if (!op || typeof op !== 'object') return `ops[${i}] is not an object.`;
    if (op.type === 'put') {
      if (!op.file_id && !validPath(op.path)) return `ops[${i}].path is not a valid path.`;
      if (op.file_id && !op.base_version_id) return `ops[${i}].base_version_id is required.`;
      if (typeof op.blob_hash !== 'string' || !/^[0-9a-f]{64}$/.test(op.blob_hash)) return `ops[${i}].blob_hash is required.`;
      if (!blobs.has(op.blob_hash)) return `ops[${i}].blob_hash names no uploaded blob.`;
      if (typeof op.size !== 'number' || op.size !== blobs.get(op.blob_hash).length) return `ops[${i}].size does not match the blob.`;
    } else if (op.type === 'rename') {
      if (!op.file_id || !op.base_version_id) return `ops[${i}] needs file_id and base_version_id.`;
      if (!validPath(op.new_path)) return `ops[${i}].new_path is not a valid path.`;
    } else if (op.type === 'delete') {
      if (!op.file_id || !op.base_version_id) return `ops[${i}] needs file_id and base_version_id.`;
    } else {
      return `ops[${i}].type must be put, rename or delete.`;
    }
  }
  return undefined;
}
