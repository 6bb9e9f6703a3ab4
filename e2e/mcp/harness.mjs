// Runs the real companion (`korvel mcp`) for the MCP tests: temporary vaults, the official SDK
// client over standard input and output or over loopback HTTP, and raw HTTP requests for the
// request filter. Everything started here is stopped by close().
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
export { freePort, freePorts } from '../ports.mjs';

export const BINARY = process.env.KORVEL_BINARY;
export const TOKEN = 'k'.repeat(24) + 'e2e-token-value-0123456789';

export function tempVault(files = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'kv-mcp-e2e-'));
  for (const [path, text] of Object.entries(files)) writeNote(dir, path, text);
  return dir;
}

export function writeNote(dir, path, text) {
  const full = join(dir, path);
  mkdirSync(dirname(full), { recursive: true });
  writeFileSync(full, text);
}

export function removeAll(...dirs) {
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
}


export async function stdioClient(args, env = {}) {
  const transport = new StdioClientTransport({
    command: BINARY,
    args: ['mcp', ...args],
    env: { ...process.env, ...env },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'korvel-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  return client;
}

export async function httpClient(url, token = TOKEN) {
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: 'korvel-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  return client;
}

// Runs `korvel` with arguments and standard input held open; resolves once it says it serves,
// or rejects with what it wrote when it ends first.
export function startCompanion(args, env = {}) {
  const child = spawn(BINARY, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  const ready = new Promise((resolve, reject) => {
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      const m = /korvel mcp: serving (\d+) vault\(s\) on (http:\/\/\S+)\n/.exec(stderr);
      if (m) resolve({ vaults: Number(m[1]), url: m[2] });
    });
    exited.then(({ code }) => reject(new Error(`korvel ended with ${code}: ${stderr}`)));
  });
  ready.catch(() => {});
  return {
    child,
    ready,
    exited,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.stdin.end();
        const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
        await exited;
        clearTimeout(timer);
      }
    },
  };
}

// Runs `korvel` to its end with standard input closed at once.
export function runCompanion(args, env = {}) {
  const c = startCompanion(args, env);
  c.child.stdin.end();
  return c.exited;
}

// One raw HTTP request (Host and every header exactly as given).
export function rawRequest({ port, path = '/mcp', method = 'POST', headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path, method, headers, setHost: false }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (data += c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

export const INIT_BODY = JSON.stringify({
  jsonrpc: '2.0',
  id: 1,
  method: 'initialize',
  params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
});

// Waits for fn() to be true, polling.
export async function eventually(fn, ms = 5000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await fn()) return true;
    await new Promise((r) => setTimeout(r, 25));
  }
  return false;
}

const MiB = 1 << 20;

// A vault that takes a while to search: notes of 16 MiB (the most that is read of one note),
// sparse, so they cost no disk space.
export function slowSearchVault(notes = 128) {
  const dir = tempVault();
  for (let i = 0; i < notes; i++) {
    const path = join(dir, `Big ${i}.md`);
    writeFileSync(path, 'haystack\n');
    truncateSync(path, 16 * MiB);
  }
  return { dir, bytes: notes * 16 * MiB };
}

// How many bytes a process has read so far.
export function bytesRead(pid) {
  return Number(/^rchar: (\d+)$/m.exec(readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);
}

// Waits until a process stops reading: its count is the same over several polls in a row.
async function readingSettled(pid) {
  let last = -1;
  let same = 0;
  assert.ok(await eventually(() => {
    const now = bytesRead(pid);
    same = now === last ? same + 1 : 0;
    last = now;
    return same >= 10;
  }, 120_000), 'the server kept reading');
  return last;
}

// Cancels a search of a slowSearchVault() once the server `pid` has begun to read the notes, as a
// client does when its user stops a call: the call gets no answer (the SDK client reports a late
// one as an error), the server stops reading early, and the session answers what comes next.
export async function cancelSearchMidway(client, pid, vault) {
  const errors = [];
  client.onerror = (e) => errors.push(e);
  const start = bytesRead(pid);
  const controller = new AbortController();
  const search = client.callTool({ name: 'search_notes', arguments: { query: 'needle' } }, undefined,
    { signal: controller.signal, timeout: 120_000 });
  assert.ok(await eventually(() => bytesRead(pid) - start >= 64 * MiB, 60_000), 'the search did not start');
  controller.abort('the user stopped it');
  await assert.rejects(search, /the user stopped it/);

  const vaults = await client.callTool({ name: 'list_vaults', arguments: {} });
  assert.equal(vaults.isError, undefined);
  const read = (await readingSettled(pid)) - start;
  assert.ok(read < vault.bytes / 2, `the cancelled search read ${read} of ${vault.bytes} bytes`);
  // Whatever the server sent before this answer has reached the client by now.
  await client.ping();
  assert.deepEqual(errors.map(String), []);
}

export const ALL_TOOLS = [
  'list_vaults', 'list_notes', 'search_notes', 'read_note', 'get_backlinks', 'get_outgoing_links', 'list_tags',
  'list_templates', 'create_note', 'update_note', 'patch_note', 'move_note', 'delete_note',
  'create_note_from_template', 'create_folder', 'move_folder', 'delete_folder', 'create_template',
  'update_template', 'delete_template',
];
