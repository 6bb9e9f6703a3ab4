// The knowledge base: passages of a vault's notes found by meaning (here: paragraphs of the synced
// notes, and any seeded passages, ranked by the words they share with the question), and the
// per-vault settings and index status that only the vault's admins see. While files wait to be
// indexed, every search or status request indexes one more, so a page that asks again sees the count
// fall to zero.
//
// State key kb: {available? (default true; false answers 503), off? (true refuses every search with
// 409 kb_disabled), pending? (files waiting in every vault), vaults: {vault id: {included?,
// excluded_folders?, exclude_drive?, documents?, chunks?, pending?, failures?}}, passages: [{vault_id,
// path, text, start_line?, heading_path?, page?}]}. Searches asked: GET /_test/kb.
import { kindOf } from '../sync.js';
import { isVaultAdmin, vaultFor } from './vault-access.js';

const MAX_LIMIT = 100;

function indexOf(area, vaultId) {
  const v = (area.vaults[vaultId] ??= {});
  v.included ??= true;
  v.excluded_folders ??= [];
  v.exclude_drive ??= false;
  v.documents ??= 0;
  v.chunks ??= 0;
  v.pending ??= 0;
  v.failures ??= [];
  return v;
}

const settingsOf = (v) => ({ included: v.included, excluded_folders: v.excluded_folders, exclude_drive: v.exclude_drive });

const words = (text) => new Set((text.toLowerCase().match(/[\p{L}\p{N}_]+/gu) ?? []).filter((w) => w.length > 2));

// Paragraphs of a note with their first line and the headings above them.
function paragraphs(fileId, path, text) {
  const lines = text.split(/\r\n|\r|\n/);
  const out = [];
  const headings = [];
  let start = -1;
  const flush = (end) => {
    if (start < 0) return;
    const body = lines.slice(start, end).join('\n').trim();
    if (body) out.push({ chunk_id: `${fileId}:${start + 1}`, path, start_line: start + 1, heading_path: [...headings], text: body });
    start = -1;
  };
  lines.forEach((line, i) => {
    const h = /^(#{1,6})\s+(.*)$/.exec(line);
    if (h) {
      flush(i);
      headings.length = h[1].length - 1;
      headings[h[1].length - 1] = h[2].trim();
    } else if (line.trim() === '') flush(i);
    else if (start < 0) start = i;
  });
  flush(lines.length);
  return out;
}

function passagesOf(server, vaultId) {
  const vd = server.vaultData(vaultId);
  const out = server.areas.kb.passages.filter((p) => p.vault_id === vaultId).map(({ vault_id: _v, ...p }) => p);
  for (const id of vd.files.keys()) {
    const v = vd.current(id);
    const blob = !v.deleted && kindOf(v.path) === 'markdown' && vd.blobs.get(v.blob_hash);
    if (blob) out.push(...paragraphs(id, v.path, blob.toString('utf8')));
  }
  return out;
}

function adminIndex(server, ctx, vaultId) {
  const found = vaultFor(server, ctx, vaultId);
  if (!found) return undefined;
  if (!isVaultAdmin(server, found.vault, found.user)) {
    server.problem(ctx, 403, 'forbidden', 'Forbidden', "Only the vault's admins can change its knowledge base.");
    return undefined;
  }
  return indexOf(server.areas.kb, vaultId);
}

export default {
  name: 'kb',
  reset: (_server, state) => ({
    available: state.kb?.available ?? true,
    off: !!state.kb?.off,
    pending: state.kb?.pending ?? 0,
    vaults: structuredClone(state.kb?.vaults ?? {}),
    passages: (state.kb?.passages ?? []).map((p, i) => ({ chunk_id: `seed-${i + 1}`, ...p })),
    searches: [],
  }),
  routes: [
    ['POST', '/v1/kb/search', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      const area = server.areas.kb;
      area.searches.push(b);
      if (typeof b.query !== 'string' || b.query.trim() === '' || !Number.isInteger(b.limit) || b.limit < 1 || b.limit > MAX_LIMIT) {
        return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', `Send a query and a limit of 1 to ${MAX_LIMIT}.`);
      }
      if (!Array.isArray(b.vault_ids) || b.vault_ids.some((id) => !server.visibleVault(user, id))) {
        return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such vault.');
      }
      if (!area.available) return server.problem(ctx, 503, 'kb_unavailable', 'Service Unavailable', 'The knowledge base is not available here.');
      if (area.off) return server.problem(ctx, 409, 'kb_disabled', 'Conflict', 'The knowledge base is off for this vault.');
      let pending = area.pending;
      if (area.pending > 0) area.pending--;
      const wanted = words(b.query);
      const scored = [];
      for (const id of b.vault_ids) {
        const v = indexOf(area, id);
        pending += v.pending;
        if (v.pending > 0) v.pending--;
        for (const p of passagesOf(server, id)) {
          let score = 0;
          for (const w of words(`${p.path} ${p.text}`)) if (wanted.has(w)) score++;
          if (score > 0) scored.push({ score, p });
        }
      }
      scored.sort((x, y) => y.score - x.score);
      server.json(ctx, 200, { passages: scored.slice(0, b.limit).map((s) => s.p), pending });
    }],
    ['GET', /^\/v1\/vaults\/([^/]+)\/kb\/settings$/, (server, ctx, vaultId) => {
      const v = adminIndex(server, ctx, vaultId);
      if (v) server.json(ctx, 200, settingsOf(v));
    }],
    ['PUT', /^\/v1\/vaults\/([^/]+)\/kb\/settings$/, (server, ctx, vaultId) => {
      const v = adminIndex(server, ctx, vaultId);
      if (!v) return;
      const b = server.body(ctx);
      if (!b) return;
      const folders = b.excluded_folders;
      if (typeof b.included !== 'boolean' || typeof b.exclude_drive !== 'boolean' ||
          !Array.isArray(folders) || folders.some((f) => typeof f !== 'string' || f.trim() === '')) {
        return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'Send included, excluded_folders and exclude_drive.');
      }
      Object.assign(v, { included: b.included, excluded_folders: [...new Set(folders)], exclude_drive: b.exclude_drive });
      server.json(ctx, 200, settingsOf(v));
    }],
    ['GET', /^\/v1\/vaults\/([^/]+)\/kb\/status$/, (server, ctx, vaultId) => {
      const v = adminIndex(server, ctx, vaultId);
      if (!v) return;
      const pending = v.pending;
      if (v.pending > 0) v.pending--;
      const { available } = server.areas.kb;
      server.json(ctx, 200, {
        available, indexed: available && v.included, documents: v.documents, chunks: v.chunks, pending, failures: v.failures,
      });
    }],
    ['POST', /^\/v1\/vaults\/([^/]+)\/kb\/reindex$/, (server, ctx, vaultId) => {
      const v = adminIndex(server, ctx, vaultId);
      if (!v) return;
      v.pending = Math.max(v.documents, 1);
      v.failures = [];
      ctx.res.writeHead(202);
      ctx.res.end();
    }],
  ],
  control: [
    ['GET', '/_test/kb', (server, ctx) => server.json(ctx, 200, server.areas.kb.searches)],
  ],
};
