// The browser sign-in hand-off in the real program: a korvel://auth link given to a second launch
// reaches the page, which redeems the code with its PKCE verifier against the server the program is
// pointed at and is signed in. Junk links, other hosts and codes nobody asked for change nothing.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { after, before, test } from 'node:test';

import { TestServer } from '../../testserver/server.js';
import { callFromPage, launchAgain, startDesktop, waitForPage } from './harness.mjs';
import { until, waitForHash } from './page.mjs';

const binary = process.env.KORVEL_DESKTOP_BINARY;
const user = { email: 'ada@example.com', password: 'correct horse', name: 'Ada' };
// The refresh token goes to the credential store; the test runs inside scripts/with-keyring.sh.
const skip = process.env.DBUS_SESSION_BUS_ADDRESS ? false : 'needs a Secret Service (run inside scripts/with-keyring.sh)';

let server;
let base;
let desktop;

before(async () => {
  if (skip) return;
  server = new TestServer({ users: [user] });
  base = `http://127.0.0.1:${await server.listen(0)}`;
  desktop = await startDesktop({ binary, prepare: (env) => { env.KORVEL_SERVER = base; } });
  await waitForPage(desktop);
  await waitForHash(desktop, (h) => h === '#/local', 'the signed-out start page');
  await desktop.execute(
    `window.__links = [];
     window.addEventListener('korvel-event', (e) => { if (e.detail.event === 'korvel://deep-link') window.__links.push(...e.detail.payload); });`,
  );
});

after(async () => {
  // The sign-in this file makes must not reach the next test that shares the credential store.
  if (desktop) await callFromPage(desktop, 'secret_delete', { name: 'refresh-token' }).catch(() => {});
  await desktop?.close();
  await server?.close();
});

// A second start of the program hands its links to the running one and ends with 0.
async function launchWith(args) {
  const { code, stderr } = await launchAgain(desktop, args);
  assert.equal(code, 0, stderr);
}

const finishes = () => server.log.filter((r) => r.path === '/v1/auth/app-handoff/finish').length;
const pending = () => desktop.execute(`return sessionStorage.getItem('korvel.appSignIn');`);

test('junk links, other hosts and a code nobody asked for change nothing', { skip }, async () => {
  const state = randomBytes(16).toString('base64url');
  await desktop.execute(
    // Every move of the page, whichever way the router makes it.
    `window.__moves = [];
     window.addEventListener('hashchange', () => window.__moves.push(location.hash));
     for (const name of ['pushState', 'replaceState']) {
       const move = history[name].bind(history);
       history[name] = (state, title, url) => { window.__moves.push(String(url)); return move(state, title, url); };
     }`,
  );
  await launchWith([
    'korvel://evil.example/auth?code=kv_ah_' + 'a'.repeat(24) + '&state=' + state,
    'korvel://auth?code=not-a-code&state=' + state,
    'korvel://%ZZ',
  ]);
  const unasked = 'korvel://auth?code=kv_ah_' + 'b'.repeat(24) + '&state=' + state;
  // The links of one launch are taken in turn, each to its end: once the settings link behind the
  // code has opened, a redeem of the code would have been answered already.
  await launchWith([unasked, 'korvel://settings']);
  await until('the links to reach the page', async () => (await desktop.execute('return window.__links;')).includes(unasked));
  await waitForHash(desktop, (h) => h === '#/settings', 'the settings link behind the code');
  assert.equal(finishes(), 0);
  const moves = await desktop.execute('return window.__moves;');
  assert.ok(moves.length > 0 && moves.every((m) => m.endsWith('#/settings')), `only the settings link moved the page: ${moves}`);
  await desktop.execute(`location.hash = '#/local';`);
  await waitForHash(desktop, (h) => h === '#/local', 'the signed-out start page again');
});

test('a korvel://auth link with the code for our challenge signs in', { skip }, async () => {
  // The page started an attempt (as its sign-in buttons do) ...
  const verifier = randomBytes(32).toString('base64url');
  const state = randomBytes(16).toString('base64url');
  await desktop.execute(
    `sessionStorage.setItem('korvel.appSignIn', JSON.stringify({ verifier: arguments[0], state: arguments[1], startedAt: Date.now() }));`,
    [verifier, state],
  );
  // ... and the person signed in in the browser, whose page asked the server for a code.
  const login = await fetch(`${base}/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: user.email, password: user.password, device: { platform: 'web', name: 'browser' } }),
  });
  const access = (await login.json()).access_token;
  const handoff = await fetch(`${base}/v1/auth/app-handoff`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${access}` },
    body: JSON.stringify({ code_challenge: createHash('sha256').update(verifier).digest('base64url') }),
  });
  const { code } = await handoff.json();

  await launchWith([`korvel://auth?code=${code}&state=${state}`]);
  await waitForHash(desktop, (h) => h === '#/', 'the signed-in start page');
  assert.equal(finishes(), 1);
  assert.equal(await pending(), null, 'the attempt is used up');
  const stored = await until('the stored refresh token', async () => {
    const reply = await desktop.executeAsync(
      `fetch('ipc://localhost/secret_get', {method: 'POST', headers: {'Content-Type': 'application/json'},
         body: JSON.stringify({name: 'refresh-token'})}).then((r) => r.json()).then(arguments[0], () => arguments[0](null));`,
    );
    return reply;
  });
  assert.match(stored, /^rt_/);
});
