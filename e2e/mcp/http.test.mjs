// The companion's MCP server over loopback HTTP as the desktop program starts it: the official SDK
// client on /mcp, /v/<id>/mcp and a vault's own address, the request filter, sessions,
// notifications, concurrency and the ways the process ends.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ResourceUpdatedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import {
  ALL_TOOLS, INIT_BODY, TOKEN, cancelSearchMidway, eventually, freePort, httpClient, rawRequest, removeAll,
  runCompanion, slowSearchVault, startCompanion, tempVault, writeNote,
} from './harness.mjs';

const env = { KORVEL_MCP_TOKEN: TOKEN };
const jsonHeaders = (port, extra = {}) => ({
  Host: `127.0.0.1:${port}`,
  Authorization: `Bearer ${TOKEN}`,
  'Content-Type': 'application/json',
  Accept: 'application/json, text/event-stream',
  ...extra,
});

describe('korvel mcp -listen', () => {
  let work;
  let home;
  let port;
  let homePort;
  let server;
  before(async () => {
    work = tempVault({ 'Plan.md': '# Plan\nalpha beta\n', 'Log.md': '# Log\n' });
    home = tempVault({ 'Home.md': '# Home\n' });
    port = await freePort();
    homePort = await freePort();
    server = startCompanion(['mcp', '-listen', `127.0.0.1:${port}`, '-vault', `work=${work}`, '-vault', `home=${home}`,
      '-vault-listen', `home=127.0.0.1:${homePort}`], env);
    const ready = await server.ready;
    assert.equal(ready.vaults, 2);
    assert.equal(ready.url, `http://127.0.0.1:${port}`);
  });
  after(async () => {
    await server?.stop();
    removeAll(work, home);
  });

  test('all-vault, per-vault and own-address endpoints', async () => {
    const all = await httpClient(`http://127.0.0.1:${port}/mcp`);
    assert.equal(all.getServerVersion().name, 'korvel');
    assert.deepEqual((await all.listTools()).tools.map((t) => t.name), ALL_TOOLS);
    const vaults = await all.callTool({ name: 'list_vaults', arguments: {} });
    assert.deepEqual(vaults.structuredContent.vaults.map((v) => v.id), ['work', 'home']);
    const noVault = await all.callTool({ name: 'list_notes', arguments: {} });
    assert.equal(noVault.content[0].text, 'vault_id is required when there are several vaults; call list_vaults');
    await all.close();

    const one = await httpClient(`http://127.0.0.1:${port}/v/home/mcp`);
    const notes = await one.callTool({ name: 'list_notes', arguments: {} });
    assert.deepEqual(notes.structuredContent.notes.map((n) => n.path), ['Home.md']);
    await one.close();

    const own = await httpClient(`http://localhost:${homePort}/mcp`);
    const ownVaults = await own.callTool({ name: 'list_vaults', arguments: {} });
    assert.deepEqual(ownVaults.structuredContent.vaults.map((v) => v.id), ['home']);
    await own.close();
  });

  test('request filter', async () => {
    const cases = [
      { host: `127.0.0.1:${port}`, status: 200 },
      { host: `LOCALHOST:${port}`, status: 200 },
      { host: '127.0.0.1', status: 421, body: 'unknown host\n' },
      { host: `evil.example:${port}`, auth: null, status: 421, body: 'unknown host\n' },
      { host: `127.0.0.1:${port}`, origin: 'http://127.0.0.1', status: 403, body: 'browser requests are not accepted\n' },
      { host: `127.0.0.1:${port}`, auth: null, status: 401, body: 'missing or wrong token\n' },
      { host: `127.0.0.1:${port}`, auth: `Bearer  ${TOKEN}`, status: 401 },
      { host: `127.0.0.1:${port}`, auth: `bearer ${TOKEN}`, status: 401 },
      { host: `127.0.0.1:${port}`, auth: `Bearer ${TOKEN.slice(0, -1)}x`, status: 401 },
      { host: `127.0.0.1:${port}`, path: '/v/home/mcp', status: 200 },
      { host: `127.0.0.1:${port}`, path: '/v/nobody/mcp', status: 404, body: '404 page not found\n' },
      { host: `127.0.0.1:${port}`, path: '/other', status: 404, body: '404 page not found\n' },
      { host: `127.0.0.1:${homePort}`, path: '/mcp', status: 200 },
      { host: `127.0.0.1:${homePort}`, path: '/v/home/mcp', status: 404, body: '404 page not found\n' },
    ];
    for (const c of cases) {
      const headers = jsonHeaders(port, { Host: c.host });
      if (c.auth === null) delete headers.Authorization;
      else if (c.auth !== undefined) headers.Authorization = c.auth;
      if (c.origin) headers.Origin = c.origin;
      const r = await rawRequest({ port, path: c.path ?? '/mcp', headers, body: INIT_BODY });
      assert.equal(r.status, c.status, JSON.stringify(c));
      if (c.body) assert.equal(r.body, c.body, JSON.stringify(c));
      if (c.status === 401) assert.equal(r.headers['www-authenticate'], 'Bearer realm="korvel-local"');
      if (c.status === 200) assert.ok(r.headers['mcp-session-id']);
    }
  });

  test('sessions: unknown, deleted, malformed and oversized', async () => {
    const init = await rawRequest({ port, headers: jsonHeaders(port), body: INIT_BODY });
    const sid = init.headers['mcp-session-id'];
    const ping = JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'ping' });
    const unknown = await rawRequest({ port, headers: jsonHeaders(port, { 'Mcp-Session-Id': 'nope' }), body: ping });
    assert.equal(unknown.status, 404);
    const bad = await rawRequest({ port, headers: jsonHeaders(port, { 'Mcp-Session-Id': sid }), body: '{not json' });
    assert.ok(bad.status === 400 || bad.status === 200, String(bad.status));
    assert.match(bad.body, /-32700/);
    const big = await rawRequest({ port, headers: jsonHeaders(port, { 'Mcp-Session-Id': sid }),
      body: JSON.stringify({ jsonrpc: '2.0', id: 3, method: 'ping', params: { pad: 'x'.repeat(5 << 20) } }) })
      .catch((e) => ({ status: 'reset', body: String(e) }));
    assert.ok(big.status === 413 || big.status === 'reset', String(big.status));
    const del = await rawRequest({ port, method: 'DELETE', headers: jsonHeaders(port, { 'Mcp-Session-Id': sid }) });
    assert.ok(del.status === 200 || del.status === 204, String(del.status));
    const gone = await rawRequest({ port, headers: jsonHeaders(port, { 'Mcp-Session-Id': sid }), body: ping });
    assert.equal(gone.status, 404);
    // The server keeps serving others.
    const c = await httpClient(`http://127.0.0.1:${port}/mcp`);
    await c.ping();
    await c.close();
  });

  test('subscriptions per session and per server', async () => {
    const a = await httpClient(`http://127.0.0.1:${port}/mcp`);
    const b = await httpClient(`http://127.0.0.1:${port}/v/work/mcp`);
    const seenA = [];
    const seenB = [];
    a.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => seenA.push(n.params.uri));
    b.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => seenB.push(n.params.uri));
    await a.subscribeResource({ uri: 'korvel://vault/work/Plan.md' });
    // Both sessions follow another note, rewritten unchanged whenever the test must know that the
    // notices sent so far have arrived: each session hears its notices in order.
    const barrier = 'korvel://vault/work/Log.md';
    await a.subscribeResource({ uri: barrier });
    await b.subscribeResource({ uri: barrier });
    const heard = (seen) => seen.filter((u) => u === barrier).length;
    const caughtUp = async () => {
      const [na, nb] = [heard(seenA), heard(seenB)];
      // The notification streams open after initialisation: until they are, a notice is lost.
      for (let attempt = 0; attempt < 20; attempt++) {
        writeNote(work, 'Log.md', '# Log\n');
        if (await eventually(() => heard(seenA) > na && heard(seenB) > nb, 1_000)) return true;
      }
      return false;
    };
    const others = (seen) => seen.filter((u) => u !== barrier);
    assert.ok(await caughtUp());
    writeNote(work, 'Plan.md', '# Plan\nchanged\n');
    assert.ok(await eventually(() => others(seenA).length > 0));
    assert.ok(await caughtUp());
    assert.deepEqual(others(seenA), ['korvel://vault/work/Plan.md']);
    assert.deepEqual(others(seenB), []);
    await a.close();
    await b.close();
  });

  test('eight sessions at once', async () => {
    const clients = await Promise.all(Array.from({ length: 8 }, () => httpClient(`http://127.0.0.1:${port}/mcp`)));
    const calls = [];
    clients.forEach((c, i) => {
      for (let k = 0; k < 5; k++) {
        calls.push(c.callTool({ name: 'search_notes', arguments: { vault_id: 'work', query: 'alpha' } }));
        calls.push(c.callTool({ name: 'read_note', arguments: { vault_id: 'work', path: 'Plan.md' } }));
        calls.push(c.callTool({ name: 'patch_note',
          arguments: { vault_id: 'work', path: 'Log.md', operation: 'append', content: `- s${i} c${k}` } }));
      }
    });
    const results = await Promise.all(calls);
    assert.ok(results.filter((_, i) => i % 3 !== 2).every((r) => !r.isError));
    const patched = results.filter((r, i) => i % 3 === 2 && !r.isError).length;
    const lines = readFileSync(join(work, 'Log.md'), 'utf8').split('\n').filter((l) => l.startsWith('- s'));
    assert.equal(lines.length, patched);
    assert.ok(patched > 0);
    await Promise.all(clients.map((c) => c.close()));
  });
});

describe('korvel mcp -listen cancelled calls', () => {
  test('a cancelled call is not answered, stops, and the session goes on', async () => {
    const vault = slowSearchVault();
    const port = await freePort();
    const server = startCompanion(['mcp', '-listen', `127.0.0.1:${port}`, '-vault', `big=${vault.dir}`], env);
    try {
      await server.ready;
      const client = await httpClient(`http://127.0.0.1:${port}/mcp`);
      await cancelSearchMidway(client, server.child.pid, vault);
      await client.close();
    } finally {
      await server.stop();
      removeAll(vault.dir);
    }
  });
});

describe('korvel mcp -listen start-up and exit', () => {
  test('start-up errors end with 1 and the message', async () => {
    const dir = tempVault();
    const port = await freePort();
    const cases = [
      [[], {}, 'korvel: set KORVEL_MCP_TOKEN to the token clients must send\n'],
      [[], { KORVEL_MCP_TOKEN: 'x'.repeat(31) }, 'korvel: mcp: the token must be at least 32 characters\n'],
      [['-vault', `bad id=${dir}`], env, 'korvel: mcp: vault ID "bad id" must be letters, digits, - and _\n'],
      [['-vault', `v=${join(dir, 'gone')}`], env, null],
    ];
    for (const [extra, vars, message] of cases) {
      const r = await runCompanion(['mcp', '-listen', `127.0.0.1:${port}`, '-vault', `w=${dir}`, ...extra],
        { KORVEL_MCP_TOKEN: '', ...vars });
      assert.equal(r.code, 1, r.stderr);
      if (message) assert.equal(r.stderr, message);
      else assert.match(r.stderr, /^korvel: mcp: vault v: /);
    }
    const local = await runCompanion(['mcp', '-listen', `localhost:${port}`, '-vault', `w=${dir}`], env);
    assert.equal(local.stderr, 'korvel: -listen: must be a loopback address, such as 127.0.0.1:7373\n');
    removeAll(dir);
  });

  test('ends with 0 when standard input closes or on a termination signal', async () => {
    const dir = tempVault();
    for (const how of ['stdin', 'SIGTERM', 'SIGINT']) {
      const port = await freePort();
      const c = startCompanion(['mcp', '-listen', `127.0.0.1:${port}`, '-vault', `w=${dir}`], env);
      await c.ready;
      const client = await httpClient(`http://127.0.0.1:${port}/mcp`);
      if (how === 'stdin') c.child.stdin.end();
      else c.child.kill(how);
      const r = await c.exited;
      assert.equal(r.code, 0, `${how}: ${r.stderr}`);
      await client.close().catch(() => {});
    }
    removeAll(dir);
  });
});
