// Command permissions and the pages' security policy in the real program: what a page script may
// call from the main window, the refusal texts, and that inline scripts without a hash never run.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { callFromPage, startDesktop, waitForPage } from './harness.mjs';

let desktop;

before(async () => {
  desktop = await startDesktop({ binary: process.env.KORVEL_DESKTOP_BINARY });
  await waitForPage(desktop);
});

after(async () => {
  await desktop?.close();
});

const errorOf = (reply) => {
  assert.equal(reply.error, undefined, reply.error);
  assert.equal(reply.status, 400, reply.body);
  return JSON.parse(reply.body);
};

test('commands the main window may not call are refused with the table text', async () => {
  assert.equal(errorOf(await callFromPage(desktop, 'about_info', {})), 'Command about_info not allowed by ACL');
  for (const name of ['plugin:dialog|open', 'plugin:dialog|save', 'plugin:process|exit', 'plugin:window|close',
                      'plugin:autostart|enable', 'plugin:deep-link|register', 'plugin:menu|new']) {
    const reply = await callFromPage(desktop, encodeURIComponent(name), {});
    assert.equal(errorOf(reply), `Command ${name} not allowed by ACL`);
  }
  assert.equal(errorOf(await callFromPage(desktop, encodeURIComponent('plugin:nope|x'), {})), 'plugin nope not found');
  // Unknown own commands are still the dispatcher's to answer.
  assert.equal(errorOf(await callFromPage(desktop, 'nope', {})), 'Command nope not found');
});

test('granted platform commands answer', async () => {
  const version = await callFromPage(desktop, encodeURIComponent('plugin:app|version'), {});
  assert.equal(version.status, 200, version.body);
  assert.match(JSON.parse(version.body), /^\d+\.\d+\.\d+$/);

  const launch = await callFromPage(desktop, encodeURIComponent('plugin:deep-link|get_current'), {});
  assert.equal(launch.status, 200, launch.body);
  assert.equal(JSON.parse(launch.body), null);

  const title = await callFromPage(desktop, encodeURIComponent('plugin:window|set_title'), { value: 'Korvel test' });
  assert.equal(title.status, 200, title.body);

  const theme = await callFromPage(desktop, encodeURIComponent('plugin:window|set_theme'), { value: 'dark' });
  assert.equal(theme.status, 200, theme.body);
});

test('the opener refuses addresses outside its scope', async () => {
  const reply = await callFromPage(desktop, encodeURIComponent('plugin:opener|open_url'), { url: 'http://example.com/' });
  assert.equal(errorOf(reply), 'Not allowed to open url http://example.com/');
  const file = await callFromPage(desktop, encodeURIComponent('plugin:opener|open_url'), { url: 'file:///etc/passwd' });
  assert.equal(errorOf(file), 'Not allowed to open url file:///etc/passwd');
});

test('an event emitted by the page comes back to it as a korvel-event', async () => {
  const detail = await desktop.executeAsync(
    `const done = arguments[0];
     const timer = setTimeout(() => done({error: 'no event'}), 5000);
     window.addEventListener('korvel-event', (e) => {
       if (e.detail.event !== 'e2e/ping') return;
       clearTimeout(timer);
       done(e.detail);
     });
     fetch('ipc://localhost/' + encodeURIComponent('plugin:event|emit'), {method: 'POST',
       headers: {'Content-Type': 'application/json'}, body: JSON.stringify({event: 'e2e/ping', payload: {n: 1}})})
       .then((r) => { if (r.status !== 200) done({error: 'status ' + r.status}); }, (e) => done({error: String(e)}));`,
  );
  assert.deepEqual(detail, { event: 'e2e/ping', payload: { n: 1 } });
});

test('the update check without a configured key fails clearly, and a build run in place installs nothing', async () => {
  const check = await callFromPage(desktop, encodeURIComponent('plugin:updater|check'), {});
  assert.match(errorOf(check), /no update public key/);
  const install = await callFromPage(desktop, encodeURIComponent('plugin:updater|download_and_install'), {});
  assert.match(errorOf(install), /not from a folder the install script made, so it cannot replace itself/);
});

test('pages carry the policy with the script hashes, and an unhashed inline script is blocked', async () => {
  const result = await desktop.executeAsync(
    `const done = arguments[0];
     const violations = [];
     document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
     fetch(location.origin + '/').then(async (r) => {
       const policy = r.headers.get('content-security-policy');
       const s = document.createElement('script');
       s.textContent = 'window.__kvInlineRan = true;';
       document.head.appendChild(s);
       setTimeout(() => done({policy, ran: window.__kvInlineRan === true, violations,
                              drawn: document.getElementById('root')?.childElementCount ?? 0}), 300);
     }, (e) => done({error: String(e)}));`,
  );
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.ran, false);
  // The embedded script files themselves load through 'self': the interface drew itself.
  assert.ok(result.drawn > 0);
  assert.ok(result.violations.some((d) => d.startsWith('script-src')), JSON.stringify(result.violations));
  const directives = result.policy.split('; ');
  assert.equal(directives.length, 11);
  assert.equal(directives[0], "base-uri 'none'");
  const scriptSrc = directives.find((d) => d.startsWith('script-src '));
  assert.match(scriptSrc, /^script-src 'self' https:\/\/\S+( 'sha256-[A-Za-z0-9+/]{43}=')+$/);
  assert.ok(!scriptSrc.includes('unsafe-inline'));
});
