// The about window in the real program: a driver's second window is the about window, opened as
// its menu item opens it. It shows this build's version and revision and the system it runs on,
// in its fixed 420 × 580 window, and closing it leaves the program running.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { machine, release } from 'node:os';
import { after, before, test } from 'node:test';

import { startDesktop, until, waitForPage } from './harness.mjs';

const VERSION = process.env.KORVEL_VERSION;
// The revision the build wrote into its header: the build, not the configure, decides it.
const BUILD = process.env.KORVEL_REVISION_HEADER
  ? /#define KORVEL_BUILD_REVISION "(.*)"/.exec(readFileSync(process.env.KORVEL_REVISION_HEADER, 'utf8'))?.[1]
  : undefined;

let desktop;
let mainHandle;

before(async () => {
  assert.ok(VERSION && BUILD, 'set KORVEL_VERSION and KORVEL_REVISION_HEADER to the build settings');
  desktop = await startDesktop({ binary: process.env.KORVEL_DESKTOP_BINARY });
  await waitForPage(desktop);
  mainHandle = await desktop.command('GET', '/window');
});

after(async () => {
  await desktop?.close();
});

// Opens the about window as a new window of the session and makes it the current one.
async function openAbout() {
  const opened = await desktop.command('POST', '/window/new', { type: 'window' });
  await desktop.command('POST', '/window', { handle: opened.handle });
  return opened.handle;
}

// What the current window shows once its system details have arrived.
async function aboutScreen() {
  let shown;
  return until(
    () => `the about window to show its details: ${JSON.stringify(shown)}`,
    async () => {
      shown = await desktop.execute(
        `return {hash: location.hash, text: document.body ? document.body.innerText : '',
                 width: window.innerWidth, height: window.innerHeight};`,
      );
      return shown.text.includes(`${VERSION} (${BUILD})`) && shown.text.includes('WebView') && shown;
    },
  );
}

test('a second window is the about window with this build and this system', async () => {
  const handle = await openAbout();
  assert.notEqual(handle, mainHandle);
  const shown = await aboutScreen();
  assert.equal(shown.hash, '#/about');
  assert.equal(await desktop.command('GET', '/title'), 'About Korvel');

  const lines = shown.text.split('\n').map((line) => line.trim());
  assert.ok(lines.includes(`Version ${VERSION} (${BUILD})`), shown.text);
  // The details support asks for: program, system (kernel release and processor family), web view.
  assert.ok(lines.includes(`Korvel ${VERSION} (${BUILD})`), shown.text);
  assert.ok(lines.includes(`Linux ${release()} (${machine()})`), shown.text);
  assert.ok(lines.some((line) => /^WebView \d+\.\d+\.\d+/.test(line)), shown.text);

  // Its fixed size, whatever the main window's.
  assert.deepEqual([shown.width, shown.height], [420, 580]);
  const handles = await desktop.command('GET', '/window/handles');
  assert.deepEqual(new Set(handles), new Set([mainHandle, handle]));
});

test('closing the about window leaves the program running, and it opens again', async () => {
  const remaining = await desktop.command('DELETE', '/window');
  assert.deepEqual(remaining, [mainHandle]);
  await desktop.command('POST', '/window', { handle: mainHandle });
  assert.match(await desktop.execute('return location.href;'), /^korvel-app:\/\/localhost\//);

  await openAbout();
  const shown = await aboutScreen();
  assert.equal(shown.hash, '#/about');
});
