// The command transport of the real program: calls from the page through ipc://localhost/...
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { callFromPage, startDesktop, until, waitForPage } from './harness.mjs';

let desktop;

before(async () => {
  desktop = await startDesktop({ binary: process.env.KORVEL_DESKTOP_BINARY });
  await waitForPage(desktop);
});

after(async () => {
  await desktop?.close();
});

test('the embedded web interface starts and draws its first page', async () => {
  // The bundle is served from the program's own scheme under its security policy: if a script or
  // style sheet were refused, nothing would be drawn.
  await until(
    'the first page to show Korvel',
    async () => (await desktop.execute('return document.body ? document.body.innerText : "";')).includes('Korvel'),
    15_000,
  );
  assert.match(await desktop.execute('return location.hash;'), /^#\/local/);
  const png = Buffer.from(await desktop.screenshot(), 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
});

test('app_settings_get answers JSON with the settings record', async () => {
  const reply = await callFromPage(desktop, 'app_settings_get', {});
  assert.equal(reply.error, undefined, reply.error);
  assert.equal(reply.status, 200);
  assert.equal(reply.type, 'application/json');
  const settings = JSON.parse(reply.body);
  assert.deepEqual(Object.keys(settings), ['trayIcon', 'keepRunning', 'autoUpdate', 'mcp', 'notifications', 'openAtLogin']);
  assert.equal(settings.mcp.port, 7373);
});

test('about_info belongs to the about window: the main window is refused', async () => {
  const reply = await callFromPage(desktop, 'about_info', {});
  assert.equal(reply.status, 400);
  assert.equal(reply.type, 'application/json');
  assert.equal(JSON.parse(reply.body), 'Command about_info not allowed by ACL');
});

test('an unknown command is a 400 with the not-found text', async () => {
  const reply = await callFromPage(desktop, 'nope', {});
  assert.equal(reply.status, 400);
  assert.equal(reply.type, 'application/json');
  assert.equal(JSON.parse(reply.body), 'Command nope not found');
});

test('a missing argument is a 400 with the missing-key text', async () => {
  const reply = await callFromPage(desktop, 'secret_get', {});
  assert.equal(reply.status, 400);
  assert.equal(JSON.parse(reply.body), 'command secret_get missing required key name');
});

test('a raw body for a JSON command is answered, not guessed', async () => {
  const reply = await callFromPage(desktop, 'secret_get', undefined, {
    contentType: 'application/octet-stream',
    rawBody: '{"name":"refresh-token"}',
  });
  assert.equal(reply.status, 400);
  assert.equal(
    JSON.parse(reply.body),
    'command secret_get expected a value for key name but the IPC call used a bytes payload',
  );
});

test('calls may carry the raw-payload headers x-vault and x-name', async () => {
  const reply = await desktop.executeAsync(
    `const done = arguments[0];
     fetch('ipc://localhost/secret_get', {method: 'POST', body: new Uint8Array([1, 2, 3]),
       headers: {'Content-Type': 'application/octet-stream', 'x-vault': 'v1', 'x-name': 'Notes/a b.md'}})
       .then(async (r) => done({status: r.status, body: await r.text()}), (e) => done({error: String(e)}));`,
  );
  assert.equal(reply.error, undefined, reply.error);
  assert.equal(reply.status, 400);
  assert.equal(
    JSON.parse(reply.body),
    'command secret_get expected a value for key name but the IPC call used a bytes payload',
  );
});

test('a large raw body is read and answered without hanging', async () => {
  const reply = await desktop.executeAsync(
    `const done = arguments[0];
     fetch('ipc://localhost/secret_get', {method: 'POST', headers: {'Content-Type': 'application/octet-stream'},
                                          body: new Uint8Array(8 * 1024 * 1024).fill(7)})
       .then(async (r) => done({status: r.status, body: await r.text()}), (e) => done({error: String(e)}));`,
  );
  assert.equal(reply.error, undefined, reply.error);
  assert.equal(reply.status, 400);
  assert.match(JSON.parse(reply.body), /^command secret_get expected a value for key name but the IPC call used a bytes payload$/);
});

test('the page cannot navigate the view away from our files', async () => {
  await desktop.execute('location.href = "https://example.com/"; return null;');
  await desktop.execute('window.open("korvel-app://localhost/index.html#/x"); return null;');
  // Give a navigation time to start: had it gone through, this script's page would be gone.
  const url = await desktop.executeAsync('const done = arguments[0]; setTimeout(() => done(location.href), 300);');
  assert.ok(url.startsWith('korvel-app://localhost/'), url);
  assert.ok((await desktop.url()).startsWith('korvel-app://localhost/'));
  // The shell still answers calls from the page afterwards.
  const reply = await callFromPage(desktop, 'nope', {});
  assert.equal(JSON.parse(reply.body), 'Command nope not found');
});
