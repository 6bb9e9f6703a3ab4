// The local MCP panel in the real program: turning the server on in the AI tools settings starts the
// real companion; the page says it runs at its address and shows the token of the token file.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { freePort, freePorts } from '../mcp/harness.mjs';
import { startDesktop, waitForPage } from './harness.mjs';
import { click, find, saveScreenshot, until, waitForHash, waitForText } from './page.mjs';

const APP_IDENTIFIER = process.env.KORVEL_APP_IDENTIFIER || 'app.korvel.desktop';
const VAULT_ID = '4c2d1e0f-3a4b-4c5d-8e6f-7a8b9c0d1e2f';

let desktop;
let config;
let port;

async function start(settings) {
  // The service takes the next port for the vault.
  port = await freePorts(2);
  desktop = await startDesktop({
    binary: process.env.KORVEL_DESKTOP_BINARY,
    prepare: (env) => {
      const vault = join(env.HOME, 'Documents', 'Korvel', 'Notes');
      mkdirSync(vault, { recursive: true });
      writeFileSync(join(vault, 'Welcome.md'), '# Welcome\n');
      config = join(env.XDG_CONFIG_HOME, APP_IDENTIFIER);
      mkdirSync(config, { recursive: true });
      writeFileSync(
        join(config, 'vaults.json'),
        JSON.stringify([{ id: VAULT_ID, name: 'Notes', path: vault, remoteId: null, managed: true }], null, 2),
      );
      writeFileSync(join(config, 'settings.json'), JSON.stringify({ keepRunning: false, ...settings(port) }, null, 2));
    },
  });
  await waitForPage(desktop);
  // As a person would: from the start page's "AI tools".
  await click(desktop, 'link', 'AI tools');
  await waitForHash(desktop, (h) => h === '#/settings/ai', 'the AI tools settings');
}

after(async () => {
  await desktop?.close();
});

before(() => start((p) => ({ mcp: { enabled: false, port: p } })));

test('turning the server on shows it running at its address, with the token of the token file', async () => {
  await waitForText(desktop, 'Off: AI tools cannot reach your vault folders through Korvel.');
  await click(desktop, 'switch', 'Run the local MCP server');
  await waitForText(desktop, `Running at http://127.0.0.1:${port}, on this computer only.`);
  const saved = JSON.parse(readFileSync(join(config, 'settings.json'), 'utf8'));
  assert.equal(saved.mcp.enabled, true);

  const token = readFileSync(join(config, 'mcp-token'), 'utf8').trim();
  assert.match(token, /^.{9}[0-9a-f]{64}$/);
  await waitForText(desktop, token.slice(0, 9) + '•'.repeat(24));
  await click(desktop, 'button', 'Show');
  await waitForText(desktop, token);
  await waitForText(desktop, 'One connection for every shared vault: Notes.');
  if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, 'e2e-mcp-panel.png'));

  // The address the page gives answers with that token.
  const reply = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'e2e', version: '1' } } }),
    signal: AbortSignal.timeout(10_000),
  });
  await reply.text();
  assert.equal(reply.status, 200);
});

test('a port another program holds shows why the server did not start', async () => {
  await desktop.close();
  desktop = undefined;
  const holder = createServer();
  const taken = await freePort();
  await new Promise((ok) => holder.listen(taken, '127.0.0.1', ok));
  try {
    await start(() => ({ mcp: { enabled: true, port: taken } }));
    port = taken;
    await find(desktop, 'switch', 'Run the local MCP server');
    // The companion's own words, as the status reports them.
    const alert = await until('the start failure in the alert', () =>
      desktop.execute(`return document.querySelector('[role="alert"]')?.textContent || '';`),
    );
    assert.match(alert, /bind: address already in use|^the MCP server stopped$/);
    await waitForText(desktop, 'Starting…');
    if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, 'e2e-mcp-port-taken.png'));
  } finally {
    holder.close();
  }
});
