// The notification settings in the real program: signed in against the test server, a desktop switch
// writes the notifications record of the program's settings.json, with the rest of the file kept,
// while the e-mail switches stay the account's.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { TestServer } from '../../testserver/server.js';
import { callFromPage, startDesktop, waitForNoStoredSignIn, waitForPage } from './harness.mjs';
import { click, find, saveScreenshot, until, waitForHash, waitForText } from './page.mjs';

const APP_IDENTIFIER = process.env.KORVEL_APP_IDENTIFIER || 'app.korvel.desktop';
const user = { email: 'ada@example.com', password: 'correct horse battery', name: 'Ada' };
// The sign-in's refresh token lives in the credential store; the test runs inside scripts/with-keyring.sh.
const skip = process.env.DBUS_SESSION_BUS_ADDRESS ? false : 'needs a Secret Service (run inside scripts/with-keyring.sh)';

let server;
let base;
let desktop;
let config;

// The program writes settings.json in place, so a read can meet it half written: that reads as "not yet".
const settingsFile = () => {
  try {
    return JSON.parse(readFileSync(join(config, 'settings.json'), 'utf8'));
  } catch {
    return {};
  }
};
const switchState = (name) =>
  desktop.execute(
    `const label = [...document.querySelectorAll('label')].find((l) => l.textContent === arguments[0]);
     return label ? document.getElementById(label.htmlFor)?.getAttribute('aria-checked') : null;`,
    [name],
  );

before(async () => {
  if (skip) return;
  server = new TestServer({ users: [user] });
  base = `http://127.0.0.1:${await server.listen(0)}`;
  desktop = await startDesktop({
    binary: process.env.KORVEL_DESKTOP_BINARY,
    prepare: (env) => {
      env.KORVEL_SERVER = base;
      config = join(env.XDG_CONFIG_HOME, APP_IDENTIFIER);
      mkdirSync(config, { recursive: true });
      writeFileSync(join(config, 'settings.json'), JSON.stringify({ keepRunning: false, trayIcon: false, mcp: { port: 7411 } }, null, 2));
    },
  });
  await waitForPage(desktop);
  await waitForNoStoredSignIn(desktop);
  // Signed in as on an earlier start: the refresh token in the credential store, then a fresh page.
  const login = await fetch(`${base}/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: user.email, password: user.password, device: { platform: 'web', name: 'e2e' } }),
  });
  const stored = await callFromPage(desktop, 'secret_set', { name: 'refresh-token', value: (await login.json()).refresh_token });
  assert.equal(stored.status, 200, stored.body);
  await desktop.execute('location.hash = "#/settings/notifications"; location.reload();');
  await waitForPage(desktop);
});

after(async () => {
  if (desktop) await callFromPage(desktop, 'secret_delete', { name: 'refresh-token' }).catch(() => {});
  await desktop?.close();
  await server?.close();
});

test('a desktop notification switch writes settings.json and leaves the account and the rest of the file alone', { skip }, async () => {
  await waitForHash(desktop, (h) => h === '#/settings/notifications', 'the notification settings');
  await waitForText(desktop, 'Choose which notifications also reach you by email and as notifications on this computer.');
  await find(desktop, 'switch', 'Desktop notifications for Mentions');
  assert.equal(await switchState('Desktop notifications for Mentions'), 'true');

  await click(desktop, 'switch', 'Desktop notifications for Mentions');
  const off = await until('mention off in settings.json', () => {
    const saved = settingsFile();
    return saved.notifications?.mention === false ? saved : null;
  });
  assert.deepEqual(off.notifications, { comment: true, share: true, mention: false, resolved: true });
  assert.equal(off.mcp.port, 7411);
  assert.equal(off.trayIcon, false);
  await until('the switch to show the saved state', async () => (await switchState('Desktop notifications for Mentions')) === 'false');
  if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, 'e2e-notification-settings.png'));

  // On again: the program is asked for permission first, then the flag is written.
  await click(desktop, 'switch', 'Desktop notifications for Mentions');
  await until('mention on in settings.json', () => settingsFile().notifications?.mention === true);
  // The e-mail flags are the account's, on the server; none was sent.
  assert.equal(server.log.filter((r) => r.path === '/v1/me/notification-settings' && r.method === 'PUT').length, 0);
  assert.equal(await switchState('Email for Mentions'), 'true');
});
