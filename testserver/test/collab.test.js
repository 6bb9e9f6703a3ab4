// The note-level areas: the co-editing service (spoken to with the Yjs and Hocuspocus framing by a
// small client here), single notes, comments and versions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import * as decoding from 'lib0/decoding';
import * as syncProtocol from 'y-protocols/sync';
import { caller, serve } from './support.js';

const ADA = 'pat-ada';
const BOB = 'pat-bob';
const state = {
  users: [{ id: 'u-ada', email: 'ada@example.com', password: 'x', name: 'Ada' }, { id: 'u-bob', email: 'bob@example.com', password: 'y', name: 'Bob' }],
  pats: [{ token: ADA, user_id: 'u-ada' }, { token: BOB, user_id: 'u-bob' }],
  vaults: [{ id: 'v1', name: 'Ada', owner_id: 'u-ada' }],
};

let server;
let base;
serve(state, (started) => ({ server, base } = started));
const call = caller(() => base, { token: ADA });

async function note(path, content) {
  const [out] = (await call('POST', '/_test/vaults/v1/write', { body: { path, content } })).json;
  return out.results[0].file_id;
}

const MSG = { sync: 0, awareness: 1, auth: 2, stateless: 5, close: 7, syncStatus: 8 };

/** A co-editing client that speaks the service's framing over one socket for one document. */
function client(name, token) {
  const doc = new Y.Doc();
  const ws = new WebSocket(base.replace('http', 'ws') + '/v1/collab');
  const seen = { auth: null, synced: false, stateless: [], closed: null, socketClosed: false };
  const send = (build) => {
    const e = encoding.createEncoder();
    encoding.writeVarString(e, name);
    build(e);
    ws.send(encoding.toUint8Array(e));
  };
  ws.on('open', () => {
    send((e) => { encoding.writeVarUint(e, MSG.auth); encoding.writeVarUint(e, 0); encoding.writeVarString(e, token); });
    send((e) => { encoding.writeVarUint(e, MSG.sync); syncProtocol.writeSyncStep1(e, doc); });
  });
  ws.on('close', () => { seen.socketClosed = true; });
  ws.on('message', (data) => {
    const d = decoding.createDecoder(new Uint8Array(data));
    decoding.readVarString(d);
    const type = decoding.readVarUint(d);
    if (type === MSG.sync) {
      const reply = encoding.createEncoder();
      encoding.writeVarString(reply, name);
      encoding.writeVarUint(reply, MSG.sync);
      const kind = syncProtocol.readSyncMessage(d, reply, doc, 'remote');
      if (kind === syncProtocol.messageYjsSyncStep2) seen.synced = true;
      if (encoding.length(reply) > name.length + 2) ws.send(encoding.toUint8Array(reply));
    } else if (type === MSG.auth) {
      const sub = decoding.readVarUint(d);
      seen.auth = sub === 2 ? { scope: decoding.readVarString(d) } : { denied: decoding.readVarString(d) };
    } else if (type === MSG.stateless) {
      seen.stateless.push(JSON.parse(decoding.readVarString(d)));
    } else if (type === MSG.close) {
      seen.closed = decoding.readVarString(d);
    }
  });
  doc.on('update', (update, origin) => {
    if (origin !== 'remote') send((e) => { encoding.writeVarUint(e, MSG.sync); syncProtocol.writeUpdate(e, update); });
  });
  return { doc, ws, seen, text: () => doc.getText('markdown').toString(), close: () => ws.close() };
}

async function until(check, what) {
  for (let i = 0; i < 400; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.fail(`timed out waiting for ${what}`);
}

const fileState = async (fileId) => (await call('GET', '/_test/vaults/v1')).json.files.find((f) => f.file_id === fileId);
const blobText = async (hash) => (await call('GET', `/_test/vaults/v1/blobs/${hash}`)).text;

test('two people edit one note: both see each other, and the text is stored as a version', async () => {
  const fid = await note('Plan.md', 'Hello\n');
  const a = client(`v1/${fid}`, ADA);
  await until(() => a.seen.synced, 'the first sync');
  assert.deepEqual(a.seen.auth, { scope: 'read-write' });
  assert.equal(a.text(), 'Hello\n');
  // Bob sees the note through a share.
  server.areas.account.sharedNotes.push({ id: 's1', user_id: 'u-bob', vault_id: 'v1', file_id: fid, path: 'Plan.md', available: true });
  const b = client(`v1/${fid}`, BOB);
  await until(() => b.seen.synced && b.text() === 'Hello\n', 'Bob in the note');
  a.doc.getText('markdown').insert(0, 'A ');
  b.doc.getText('markdown').insert(b.text().length, 'B\n');
  await until(() => a.text() === 'A Hello\nB\n' && b.text() === a.text(), 'convergence');
  await until(async () => (await blobText((await fileState(fid)).hash)) === 'A Hello\nB\n', 'the stored version');
  await until(() => a.seen.stateless.some((m) => m.type === 'materialized'), 'the materialized message');
  a.close();
  b.close();
});

test('refusals: a bad token, a note of someone else, a deleted note; a read-only share', async () => {
  const fid = await note('Secret.md', 'x');
  const cases = [
    [ADA.slice(0, -1), 'unauthorized'],
    [BOB, 'forbidden'],
  ];
  for (const [token, reason] of cases) {
    const c = client(`v1/${fid}`, token);
    await until(() => c.seen.auth, reason);
    assert.deepEqual(c.seen.auth, { denied: reason });
    assert.equal(c.seen.synced, false);
    c.close();
  }
  server.areas.account.sharedNotes.push({ id: 's2', user_id: 'u-bob', vault_id: 'v1', file_id: fid, path: 'Secret.md', read_only: true });
  const ro = client(`v1/${fid}`, BOB);
  await until(() => ro.seen.synced, 'the read-only sync');
  assert.deepEqual(ro.seen.auth, { scope: 'readonly' });
  ro.doc.getText('markdown').insert(0, 'nope ');
  ro.close();
  await call('POST', '/_test/vaults/v1/write', { body: { path: 'Secret.md', delete: true } });
  const gone = client(`v1/${fid}`, ADA);
  await until(() => gone.seen.auth, 'the deleted refusal');
  assert.deepEqual(gone.seen.auth, { denied: 'deleted' });
  gone.close();
  assert.equal((await fileState(fid)).deleted, true);
});

test('access removed, note deleted and renamed while open: the service says so to the open clients', async () => {
  const fid = await note('Open.md', 'text');
  const a = client(`v1/${fid}`, ADA);
  await until(() => a.seen.synced, 'sync');
  await call('POST', '/_test/vaults/v1/write', { body: { path: 'Open.md', new_path: 'Moved.md' } });
  await until(() => a.seen.stateless.some((m) => m.type === 'renamed' && m.path === 'Moved.md'), 'the rename');
  await call('POST', '/_test/collab', { body: { revoke: { vault_id: 'v1', file_id: fid } } });
  await until(() => a.seen.closed === 'forbidden', 'the forbidden close');
  a.close();

  const fid2 = await note('Doomed.md', 'bye');
  const b = client(`v1/${fid2}`, ADA);
  await until(() => b.seen.synced, 'sync');
  await call('POST', '/_test/vaults/v1/write', { body: { path: 'Doomed.md', delete: true } });
  await until(() => b.seen.closed === 'deleted', 'the deleted close');
  b.close();
});

test('a change committed by another device reaches the live text; a later visit keeps the same history', async () => {
  const fid = await note('Sync.md', 'one\n');
  const a = client(`v1/${fid}`, ADA);
  await until(() => a.seen.synced, 'sync');
  await call('POST', '/_test/vaults/v1/write', { body: { path: 'Sync.md', content: 'one\ntwo\n' } });
  await until(() => a.text() === 'one\ntwo\n', 'the outside change');
  a.close();
  await until(async () => (await call('GET', '/_test/collab')).json.documents.length === 0, 'the document to unload');
  // A client that kept its document merges with the same history instead of doubling the text.
  const again = client(`v1/${fid}`, ADA);
  Y.applyUpdate(again.doc, Y.encodeStateAsUpdate(a.doc), 'remote');
  await until(() => again.seen.synced, 'sync');
  assert.equal(again.text(), 'one\ntwo\n');
  again.close();
});

test('test switches: a refusing service, a silent one, and one that sends an update nobody can read', async () => {
  const fid = await note('S.md', 's');
  await call('POST', '/_test/collab', { body: { mode: 'refuse' } });
  const refused = new WebSocket(base.replace('http', 'ws') + '/v1/collab');
  const status = await new Promise((done) => refused.on('unexpected-response', (_req, res) => done(res.statusCode)).on('error', () => undefined));
  assert.equal(status, 503);
  await call('POST', '/_test/collab', { body: { mode: 'silent' } });
  const quiet = client(`v1/${fid}`, ADA);
  await until(() => quiet.ws.readyState === WebSocket.OPEN, 'the silent socket');
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(quiet.seen.auth, null);
  quiet.close();
  await call('POST', '/_test/collab', { body: { mode: 'garbage' } });
  const bad = client(`v1/${fid}`, ADA);
  const raw = [];
  bad.ws.on('message', (d) => raw.push(d));
  await until(() => raw.length >= 4, 'the unreadable update');
  bad.close();
  assert.equal((await call('POST', '/_test/collab', { body: { mode: 'bogus' } })).status, 400);
});

test('single notes: read, save on the known version, 409 on an old one, read-only shares refused', async () => {
  const fid = await note('N.md', 'v1');
  const got = await call('GET', `/v1/vaults/v1/notes/${fid}`);
  assert.deepEqual([got.json.content, got.json.path], ['v1', 'N.md']);
  const saved = await call('PUT', `/v1/vaults/v1/notes/${fid}`, { body: { content: 'v2', base_version_id: got.json.version_id } });
  assert.equal(saved.status, 200);
  const stale = await call('PUT', `/v1/vaults/v1/notes/${fid}`, { body: { content: 'v3', base_version_id: got.json.version_id } });
  assert.deepEqual([stale.status, stale.json.code], [409, 'version_conflict']);
  assert.equal((await call('GET', `/v1/vaults/v1/notes/${fid}`, { token: BOB })).status, 404);
  server.areas.account.sharedNotes.push({ id: 's3', user_id: 'u-bob', vault_id: 'v1', file_id: fid, path: 'N.md', read_only: true });
  assert.equal((await call('GET', `/v1/vaults/v1/notes/${fid}`, { token: BOB })).json.content, 'v2');
  const refused = await call('PUT', `/v1/vaults/v1/notes/${fid}`, { token: BOB, body: { content: 'x', base_version_id: saved.json.version_id } });
  assert.equal(refused.status, 403);
});

test('comments: roots, anchored roots, replies, resolve, delete own only, mentions notify', async () => {
  const fid = await note('C.md', 'Some text here');
  server.areas.account.sharedNotes.push({ id: 's4', user_id: 'u-bob', vault_id: 'v1', file_id: fid, path: 'C.md' });
  const url = `/v1/vaults/v1/files/${fid}/comments`;
  const anchor = { quote: 'text', prefix: 'Some ', suffix: ' here', line: 1 };
  const root = await call('POST', url, { body: { body: ' Look @bob ', anchor, mentions: ['u-bob'] } });
  assert.equal(root.status, 201);
  assert.deepEqual([root.json.body, root.json.anchor, root.json.author_name], ['Look @bob', anchor, 'Ada']);
  const reply = await call('POST', url, { token: BOB, body: { body: 'ok', parent_id: root.json.id } });
  assert.equal(reply.json.parent_id, root.json.id);
  for (const bad of [{ body: '  ' }, { body: 'x', anchor: { quote: 1 } }, { body: 'x', parent_id: reply.json.id }, { body: 'x', parent_id: root.json.id, anchor }]) {
    assert.equal((await call('POST', url, { body: bad })).status, 422, JSON.stringify(bad));
  }
  assert.equal((await call('PATCH', `/v1/vaults/v1/comments/${root.json.id}`, { body: { resolved: true } })).json.resolved_at !== undefined, true);
  assert.equal((await call('PATCH', `/v1/vaults/v1/comments/${root.json.id}`, { body: { resolved: false } })).json.resolved_at, undefined);
  assert.equal((await call('DELETE', `/v1/vaults/v1/comments/${root.json.id}`, { token: BOB })).status, 403);
  assert.equal((await call('DELETE', `/v1/vaults/v1/comments/${root.json.id}`)).status, 204);
  const items = (await call('GET', url)).json.items;
  assert.deepEqual(items.map((c) => [c.deleted, c.body]), [[true, ''], [false, 'ok']]);
  assert.equal((await call('DELETE', `/v1/vaults/v1/comments/${reply.json.id}`, { token: BOB })).status, 204);
  const mentions = (await call('GET', '/v1/me/notifications', { token: BOB })).json.items;
  assert.deepEqual(mentions.map((n) => [n.kind, n.path]), [['mention', 'C.md']]);
});

test('versions: newest first with who and what, restore makes an old text current, a deletion is not restorable', async () => {
  const fid = await note('H.md', 'first');
  await call('POST', '/_test/vaults/v1/write', { body: { path: 'H.md', content: 'second' } });
  await call('POST', '/_test/vaults/v1/write', { body: { path: 'H.md', delete: true } });
  const list = (await call('GET', `/v1/vaults/v1/files/${fid}/versions?limit=100`)).json.versions;
  assert.deepEqual(list.map((v) => [v.op, v.deleted, !!v.blob_hash, v.author_name]), [
    ['delete', true, false, 'Ada'], ['update', false, true, 'Ada'], ['create', false, true, 'Ada'],
  ]);
  const deletion = await call('POST', `/v1/vaults/v1/files/${fid}/versions/${list[0].id}/restore`);
  assert.equal(deletion.status, 422);
  const restored = await call('POST', `/v1/vaults/v1/files/${fid}/versions/${list[2].id}/restore`);
  assert.equal(restored.status, 200);
  const now = await fileState(fid);
  assert.deepEqual([now.deleted, await blobText(now.hash)], [false, 'first']);
  assert.equal((await call('GET', `/v1/vaults/v1/files/${fid}/versions`, { token: BOB })).status, 404);
});
