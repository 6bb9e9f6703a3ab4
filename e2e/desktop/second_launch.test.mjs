// One running instance: a second launch of the real program with a korvel:// link hands the link
// to the first one, whose page hears it as korvel://deep-link, and ends with exit code 0.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { launchAgain, startDesktop, until, waitForPage } from './harness.mjs';

const binary = process.env.KORVEL_DESKTOP_BINARY;
let desktop;

before(async () => {
  desktop = await startDesktop({ binary });
  await waitForPage(desktop);
  // Record every event the program sends to the page from now on.
  await desktop.execute(
    `window.__korvelEvents = [];
     window.addEventListener('korvel-event', (e) => window.__korvelEvents.push(e.detail));`,
  );
});

after(async () => {
  await desktop?.close();
});

function eventsNamed(name, count) {
  let events = [];
  return until(
    () => `${count} ${name} events, have ${JSON.stringify(events)}`,
    async () => {
      events = (await desktop.execute('return window.__korvelEvents;')).filter((e) => e.event === name);
      return events.length >= count && events;
    },
    15_000,
  );
}

test('the korvel:// scheme is registered for the user', () => {
  const entry = join(desktop.home, '.local/share/applications/korvel-desktop-url-handler.desktop');
  assert.ok(existsSync(entry), 'the .desktop file exists');
  const text = readFileSync(entry, 'utf8');
  assert.match(text, /^MimeType=x-scheme-handler\/korvel;$/m);
  assert.match(text, /^Exec=".*korvel_desktop" %u$/m);
  const mimeapps = readFileSync(join(desktop.home, '.config/mimeapps.list'), 'utf8');
  assert.match(mimeapps, /x-scheme-handler\/korvel=korvel-desktop-url-handler\.desktop/);
});

test('a second launch with a korvel:// link reaches the first instance and ends with 0', async () => {
  const result = await launchAgain(desktop, ['korvel://open/x', 'https://example.com']);
  assert.equal(result.code, 0, result.stderr);
  const events = await eventsNamed('korvel://deep-link', 1);
  assert.ok(events.length >= 1, 'the page heard korvel://deep-link');
  for (const event of events) assert.deepEqual(event.payload, ['korvel://open/x']);
});

test('a second launch without links only ends with 0 and sends nothing', async () => {
  const before = (await eventsNamed('korvel://deep-link', 0)).length;
  const result = await launchAgain(desktop, []);
  assert.equal(result.code, 0, result.stderr);
  // A later launch with a link is heard after anything the first one sent, so once its event is
  // in, a wrongly sent one would be too.
  const barrier = await launchAgain(desktop, ['korvel://open/after']);
  assert.equal(barrier.code, 0, barrier.stderr);
  const events = await eventsNamed('korvel://deep-link', before + 1);
  assert.ok(events.length > before, 'the page heard the later link');
  for (const event of events.slice(before)) assert.deepEqual(event.payload, ['korvel://open/after']);
});
