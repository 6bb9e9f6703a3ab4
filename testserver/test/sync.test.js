import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import net from 'node:net';
import { caller, serve } from './support.js';

const V = '0190a6f4-0000-7000-8000-00000000000a';
const state = {
  users: [{ email: 'ada@example.com', password: 'pw' }],
  pats: [{ token: 'kv_pat_robot' }],
  vaults: [{ id: V, name: 'Work' }],
};
const sha = (b) => createHash('sha256').update(b).digest('hex');

let server;
let base;
serve(state, (started) => ({ server, base } = started));

const call = caller(() => base, { token: 'kv_pat_robot' });

async function putBlob(text) {
  const h = sha(text);
  const r = await call('PUT', `/v1/vaults/${V}/blobs/${h}`, { raw: text });
  assert.equal(r.status, 204);
  return h;
}

test('commits are all or nothing, keyed case-folded, and checked against base versions', async () => {
  const h = await putBlob('hello');
  let r = await call('POST', `/v1/vaults/${V}/commit`, { body: { ops: [{ type: 'put', path: 'Notes/A.md', blob_hash: h, size: 5 }] } });
  assert.equal(r.status, 200);
  const { file_id, version_id } = r.json.results[0];
  // Same key in another case, plus a valid op: the whole commit is refused.
  r = await call('POST', `/v1/vaults/${V}/commit`, { body: { ops: [
    { type: 'put', path: 'other.md', blob_hash: h, size: 5 },
    { type: 'put', path: 'notes/a.md', blob_hash: h, size: 5 },
  ] } });
  assert.equal(r.status, 409);
  assert.equal(r.json.code, 'commit_conflict');
  assert.equal(r.json.conflicts[0].op_index, 1);
  assert.equal(r.json.conflicts[0].current.file_id, file_id);
  assert.equal((await call('GET', `/v1/vaults/${V}/tree`)).json.files.length, 1);
  // A stale base version.
  r = await call('POST', `/v1/vaults/${V}/commit`, { body: { ops: [{ type: 'delete', file_id, base_version_id: V }] } });
  assert.equal(r.status, 409);
  assert.equal(r.json.conflicts[0].code, 'version_mismatch');
  r = await call('POST', `/v1/vaults/${V}/commit`, { body: { ops: [{ type: 'rename', file_id, base_version_id: version_id, new_path: 'b.md' }] } });
  assert.equal(r.status, 200);
  // A blob that was never uploaded.
  r = await call('POST', `/v1/vaults/${V}/commit`, { body: { ops: [{ type: 'put', path: 'x.md', blob_hash: 'a'.repeat(64), size: 1 }] } });
  assert.equal(r.status, 422);
});

test('idempotency keys replay the first reply', async () => {
  const h = await putBlob('x');
  const body = { ops: [{ type: 'put', path: 'x.md', blob_hash: h, size: 1 }] };
  const r1 = await call('POST', `/v1/vaults/${V}/commit`, { body, headers: { 'Idempotency-Key': 'k1' } });
  const r2 = await call('POST', `/v1/vaults/${V}/commit`, { body, headers: { 'Idempotency-Key': 'k1' } });
  assert.equal(r1.status, 200);
  assert.deepEqual(r2.json, r1.json);
  assert.equal(r2.headers.get('idempotent-replayed'), 'true');
  assert.equal((await call('GET', `/v1/vaults/${V}/changes?since=0`)).json.changes.length, 1);
});

test('the feed pages, compacts and answers old cursors with cursor_expired; the tree pages at a head', async () => {
  const h = await putBlob('v');
  for (let i = 0; i < 3; i++) {
    await call('POST', `/v1/vaults/${V}/commit`, { body: { ops: [{ type: 'put', path: `f${i}.md`, blob_hash: h, size: 1 }] } });
  }
  let r = await call('GET', `/v1/vaults/${V}/changes?since=0&limit=2`);
  assert.equal(r.json.changes.length, 2);
  assert.equal(r.json.has_more, true);
  assert.equal(r.json.head_seq, 3);
  r = await call('GET', `/v1/vaults/${V}/tree?limit=2`);
  assert.equal(r.json.next_cursor, 't2');
  r = await call('GET', `/v1/vaults/${V}/tree?limit=2&at=3&cursor=t2`);
  assert.equal(r.json.files.length, 1);
  assert.equal(r.json.next_cursor, undefined);
  r = await call('GET', `/v1/vaults/${V}/tree?at=1`);
  assert.equal(r.json.files.length, 1);
  server.vaultData(V).compact(2);
  r = await call('GET', `/v1/vaults/${V}/changes?since=1`);
  assert.equal(r.status, 410);
  assert.equal(r.json.code, 'cursor_expired');
  assert.equal((await call('GET', `/v1/vaults/${V}/changes?since=2`)).status, 200);
});

test('uploads: direct with hash check, resumable with offsets', async () => {
  let r = await call('PUT', `/v1/vaults/${V}/blobs/${sha('a')}`, { raw: 'b' });
  assert.equal(r.status, 422);
  const data = 'abcdefgh';
  r = await call('POST', `/v1/vaults/${V}/uploads`, { body: { hash: sha(data), size: 8 } });
  assert.equal(r.status, 201);
  const id = r.json.upload_id;
  r = await call('PATCH', `/v1/vaults/${V}/uploads/${id}`, { raw: 'abcd', headers: { 'Upload-Offset': '0' } });
  assert.equal(r.json.received, 4);
  r = await call('PATCH', `/v1/vaults/${V}/uploads/${id}`, { raw: 'efgh', headers: { 'Upload-Offset': '0' } });
  assert.equal(r.status, 409);
  r = await call('PATCH', `/v1/vaults/${V}/uploads/${id}`, { raw: 'efgh', headers: { 'Upload-Offset': '4' } });
  assert.equal(r.json.received, 8);
  r = await call('POST', `/v1/vaults/${V}/uploads/${id}/finish`);
  assert.equal(r.status, 204);
  r = await call('POST', `/v1/vaults/${V}/blobs/check`, { body: { hashes: [sha(data), sha('zz')] } });
  assert.deepEqual(r.json.missing, [sha('zz')]);
  r = await fetch(`${base}/v1/vaults/${V}/blobs/${sha(data)}`, { headers: { Authorization: 'Bearer kv_pat_robot' } });
  assert.equal(await r.text(), data);
});

test('the realtime socket authenticates, subscribes and pushes heads', async () => {
  const port = new URL(base).port;
  const sock = net.connect(Number(port), '127.0.0.1');
  await new Promise((r) => sock.once('connect', r));
  sock.write('GET /v1/realtime HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
    'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n');
  let buf = Buffer.alloc(0);
  sock.on('data', (d) => { buf = Buffer.concat([buf, d]); });
  const send = (obj) => {
    const p = Buffer.from(JSON.stringify(obj));
    const mask = Buffer.from([1, 2, 3, 4]);
    const m = Buffer.from(p.map((b, i) => b ^ mask[i % 4]));
    sock.write(Buffer.concat([Buffer.from([0x81, 0x80 | p.length]), mask, m]));
  };
  await until('the upgrade', () => /101 Switching Protocols/.test(buf.toString()));
  buf = Buffer.alloc(0);
  send({ access_token: 'kv_pat_robot', type: 'auth' });
  send({ type: 'subscribe', vault_ids: [V] });
  await until('ready', () => frames(buf).length >= 1);
  const commit = async (path) => {
    const h = await putBlob(path);
    await call('POST', `/v1/vaults/${V}/commit`, { body: { ops: [{ type: 'put', path, blob_hash: h, size: path.length }] } });
  };
  await commit('x.md');
  await until('the head', () => frames(buf).length >= 2);
  assert.deepEqual(frames(buf), [{ type: 'ready' }, { type: 'head', vault_id: V, head_seq: 1 }]);
  // A renewed auth gets no second "ready": the next head, pushed after the auth was read, comes alone.
  buf = Buffer.alloc(0);
  send({ access_token: 'kv_pat_robot', type: 'auth' });
  await commit('y.md');
  await until('the second head', () => frames(buf).length >= 1);
  assert.deepEqual(frames(buf), [{ type: 'head', vault_id: V, head_seq: 2 }]);
  // A refused token ends the socket with code 4001.
  send({ access_token: 'nope', type: 'auth' });
  await new Promise((r) => sock.once('close', r));
  const last = buf.subarray(buf.length - 4);
  assert.equal(last[0], 0x88);
  assert.equal(last.readUInt16BE(2), 4001);
});

// Polls until `ok` holds, so a test waits on what the server sends instead of a fixed pause.
async function until(what, ok) {
  const deadline = Date.now() + 10_000;
  while (!ok()) {
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

// The server's unmasked short frames: text frames as JSON.
function frames(buf) {
  const out = [];
  for (let i = 0; i < buf.length; i += 2 + buf[i + 1]) {
    if (buf[i] === 0x81) out.push(JSON.parse(buf.subarray(i + 2, i + 2 + buf[i + 1]).toString()));
  }
  return out;
}

test('a vault record by id, for the user who can see it', async () => {
  let r = await call('GET', `/v1/vaults/${V}`);
  assert.equal(r.status, 200);
  assert.equal(r.json.id, V);
  assert.equal(typeof r.json.name, 'string');
  r = await call('GET', '/v1/vaults/00000000-0000-0000-0000-000000000000');
  assert.equal(r.status, 404);
  assert.equal(r.json.code, 'not_found');
  r = await fetch(`${base}/v1/vaults/${V}`);
  assert.equal(r.status, 401);
});
