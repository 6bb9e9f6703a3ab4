// The desktop build talks to the server the program is pointed at (KORVEL_SERVER), not to its own
// page origin: with a refresh token in the credential store, the real program starts signed in
// against the test server.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { TestServer } from '../../testserver/server.js';
import { callFromPage, startDesktop, storeSignIn, waitForPage } from './harness.mjs';
import { until } from './page.mjs';

const binary = process.env.KORVEL_DESKTOP_BINARY;
const user = { email: 'ada@example.com', password: 'correct horse', name: 'Ada' };
// The credential store is the Secret Service; the test runs inside scripts/with-keyring.sh.
const skip = process.env.DBUS_SESSION_BUS_ADDRESS ? false : 'needs a Secret Service (run inside scripts/with-keyring.sh)';

let server;
let base;

before(async () => {
  server = new TestServer({ users: [user] });
  base = `http://127.0.0.1:${await server.listen(0)}`;
});

after(async () => {
  await server?.close();
});

test('with a stored refresh token the program starts signed in against the server it is pointed at', { skip }, async () => {
  // A device signed in earlier: its refresh token is what the credential store holds.
  const { pointed, stored } = await storeSignIn(binary, base, user);
  server.log.length = 0;

  const desktop = await startDesktop(pointed);
  try {
    await waitForPage(desktop);
    // The page's start refreshes the sign-in with the stored token, from the program's origin.
    const refresh = await until('the refresh request', () =>
      server.log.find((r) => r.method === 'POST' && r.path === '/v1/auth/refresh'));
    assert.equal(JSON.parse(refresh.body).refresh_token, stored);
    assert.equal(refresh.headers.origin, 'korvel-app://localhost');

    // Signed in: the rotated refresh token is stored and the access token opens the account.
    const device = () => [...server.devices.values()].find((d) => d.used.has(stored));
    const rotated = await until('the rotated token in the credential store', async () => {
      const got = await callFromPage(desktop, 'secret_get', { name: 'refresh-token' });
      const value = got.status === 200 ? JSON.parse(got.body) : null;
      return value && value !== stored ? value : null;
    });
    assert.equal(rotated, device().refresh);
    const authorized = await until('a signed-in call', () =>
      server.log.find((r) => r.path.startsWith('/v1/me') && /^Bearer at_/.test(r.headers.authorization ?? '')));
    assert.equal(authorized.headers.origin, 'korvel-app://localhost');
    assert.doesNotMatch(await desktop.execute('return location.hash;'), /login|sign-?in/i);

    // A server call that reaches the program's own files is not found, never the page.
    const own = await desktop.executeAsync(
      `const done = arguments[0];
       fetch('korvel-app://localhost/v1/auth/refresh', {method: 'POST'})
         .then(async (r) => done({status: r.status, body: await r.text()}), (e) => done({error: String(e)}));`,
    );
    assert.equal(own.status, 404);
    assert.doesNotMatch(own.body, /<html/i);
  } finally {
    // Leave the shared keyring as it was.
    await callFromPage(desktop, 'secret_delete', { name: 'refresh-token' }).catch(() => {});
    await desktop.close();
  }
});
