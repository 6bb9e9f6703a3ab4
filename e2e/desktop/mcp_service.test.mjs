// The local MCP service of the real program: with mcp.enabled in settings.json the desktop program
// starts the real companion from its own folder, the page reads the status and token through
// ipc://localhost/mcp_status, outside clients reach the companion on loopback behind that token, and
// the companion ends when the program does.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { INIT_BODY, freePorts } from '../mcp/harness.mjs';
import { callFromPage, startDesktop, until, waitForPage } from './harness.mjs';

const APP_IDENTIFIER = process.env.KORVEL_APP_IDENTIFIER || 'app.korvel.desktop';
const VAULT_ID = '3f1c2b7e-5d4a-4e8b-9c21-7a6f0e9d8c11';

let desktop;
let port;
let status;
let vaultDir;

// Whether something accepts TCP connections on 127.0.0.1:<port> right now.
function accepts(p) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port: p });
    socket.setTimeout(2_000);
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('timeout', () => {
      socket.destroy();
      resolve(false);
    });
    socket.once('error', () => resolve(false));
  });
}

// The ids of the processes whose command line holds `arg` (this test's vault is in a private folder,
// so only the companion started for it matches).
function processesWithArgument(arg) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').includes(arg)) found.push(Number(entry));
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return found;
}

function post(headers, body = INIT_BODY) {
  return fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', ...headers },
    body,
    signal: AbortSignal.timeout(10_000),
  });
}

// The JSON-RPC message of a reply given either as plain JSON or as one server-sent event.
function rpcMessage(contentType, text) {
  if ((contentType ?? '').startsWith('text/event-stream')) {
    const data = text
      .split('\n')
      .filter((line) => line.startsWith('data:'))
      .map((line) => line.slice(5).trim())
      .join('');
    return JSON.parse(data);
  }
  return JSON.parse(text);
}

before(async () => {
  // The service takes the next port for the vault.
  port = await freePorts(2);
  desktop = await startDesktop({
    binary: process.env.KORVEL_DESKTOP_BINARY,
    prepare: (env) => {
      const vault = join(env.HOME, 'Notes');
      vaultDir = vault;
      mkdirSync(vault, { recursive: true });
      writeFileSync(join(vault, 'Welcome.md'), '# Welcome\n\nA note served over MCP.\n');
      const config = join(env.XDG_CONFIG_HOME, APP_IDENTIFIER);
      mkdirSync(config, { recursive: true });
      writeFileSync(
        join(config, 'vaults.json'),
        JSON.stringify([{ id: VAULT_ID, name: 'Notes', path: vault, remoteId: null, managed: false }], null, 2),
      );
      // keepRunning false: closing the window ends the program, as the session's end does.
      writeFileSync(
        join(config, 'settings.json'),
        JSON.stringify({ keepRunning: false, mcp: { enabled: true, port } }, null, 2),
      );
    },
  });
  await waitForPage(desktop);

  let last;
  await until(
    () => `the companion to start: ${last.error ?? last.body}`,
    async () => {
      last = await callFromPage(desktop, 'mcp_status', {});
      return last.status === 200 && JSON.parse(last.body).running === true;
    },
  );
  status = JSON.parse(last.body);
});

after(async () => {
  await desktop?.close();
});

test('mcp_status reports the running service, its port, the vault port and the token', () => {
  assert.deepEqual(Object.keys(status), ['running', 'port', 'vaultPorts', 'token', 'error']);
  assert.equal(status.port, port);
  assert.equal(status.error, null);
  assert.deepEqual(Object.keys(status.vaultPorts), [VAULT_ID]);
  assert.notEqual(status.vaultPorts[VAULT_ID], port);
  assert.match(status.token, /^.{9}[0-9a-f]{64}$/);
});

test('a client with the token is served; one without it is refused', async () => {
  const ok = await post({ Authorization: `Bearer ${status.token}` });
  const text = await ok.text();
  assert.equal(ok.status, 200, text);
  assert.ok(ok.headers.get('mcp-session-id'), 'initialize gives a session id');
  const message = rpcMessage(ok.headers.get('content-type'), text);
  assert.equal(message.jsonrpc, '2.0');
  assert.equal(message.id, 1);
  assert.equal(message.error, undefined, JSON.stringify(message.error));
  assert.equal(typeof message.result.protocolVersion, 'string');
  assert.equal(typeof message.result.serverInfo?.name, 'string');
  assert.ok(message.result.capabilities?.tools, JSON.stringify(message.result));

  for (const headers of [{}, { Authorization: `Bearer ${status.token}x` }, { Authorization: 'Bearer ' }]) {
    const refused = await post(headers);
    await refused.text();
    assert.equal(refused.status, 401, JSON.stringify(headers));
  }
});

test('the companion ends with the program', async () => {
  const vaultPort = status.vaultPorts[VAULT_ID];
  assert.equal(await accepts(port), true);
  assert.equal(await accepts(vaultPort), true);
  const companions = processesWithArgument(`${VAULT_ID}=${vaultDir}`);
  assert.equal(companions.length, 1, 'one companion serves the vault');
  const [pid] = companions;
  assert.match(readFileSync(`/proc/${pid}/cmdline`, 'utf8'), /^[^\0]*\/korvel\0mcp\0-listen\0/);
  await desktop.close();
  desktop = undefined;
  let open = [port, vaultPort];
  await until(
    () => `the ports to close after the program ended: ${open} still served`,
    async () => {
      const still = [];
      for (const p of open) if (await accepts(p)) still.push(p);
      open = still;
      return open.length === 0;
    },
    10_000,
  );
  assert.equal(existsSync(`/proc/${pid}`), false, `the companion ${pid} outlived the program`);
});
