// A vault folder the program may not write, may not read, or that is gone, in the real program run
// as a user who meets file modes: the local vaults list and the vault's screen say so in plain
// words, a save that fails says why in the note and the header until one goes through, the text
// stays in the editor, and closing the note or the window asks first. Disk and screen are checked
// together.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startDesktop, waitForPage } from './harness.mjs';
import { click, find, saveScreenshot, until, waitForHash, waitForText } from './page.mjs';

const APP_IDENTIFIER = process.env.KORVEL_APP_IDENTIFIER || 'app.korvel.desktop';
const CLOSE_WINDOW = process.env.KORVEL_CLOSE_WINDOW;
const THESIS_ID = '7b1e4d5f-2c3e-4d6f-9081-2b3c4d5e6f70';
const SEALED_ID = '8c2f5e60-3d4f-4e70-a192-3c4d5e6f7081';
const GONE_ID = '9d306f71-4e50-4f81-b2a3-4d5e6f708192';
const PLAN = '# Plan\n\nChapters first.\n';

let desktop;
let thesis;
let sealed;
let gone;

const shot = async (name) => {
  if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, `e2e-save-failures-${name}.png`));
};
const elementId = (ref) => Object.values(ref)[0];
const element = (what, script, args = []) => until(what, () => desktop.execute(script, args));
const pageText = () => desktop.execute('return document.body.innerText;');
const plan = () => readFileSync(join(thesis, 'Plan.md'), 'utf8');
const editor = () =>
  element('the editor of Plan', `return document.querySelector('[role="textbox"][aria-label="Note Plan"]');`);
const editorText = () => desktop.execute(`return document.querySelector('[role="textbox"][aria-label="Note Plan"]').innerText;`);
async function typeAtEnd(text) {
  const ref = await editor();
  await desktop.command('POST', `/element/${elementId(ref)}/click`, {});
  // Ctrl+End, then the text, as a person adds to the end of the note.
  await desktop.command('POST', `/element/${elementId(ref)}/value`, { text: `\uE009\uE010\uE009${text}` });
}

// What a window manager sends when a person presses the window's close button.
function closeWindow() {
  const done = spawnSync(CLOSE_WINDOW, [], { env: { ...process.env, DISPLAY: desktop.env.DISPLAY }, encoding: 'utf8' });
  assert.equal(done.status, 0, done.stderr);
}

before(async () => {
  desktop = await startDesktop({
    // The program runs as root here: without the power to pass file modes it meets them as a user.
    binary: (env) => {
      const wrapper = join(env.HOME, 'korvel_desktop_as_user');
      writeFileSync(
        wrapper,
        `#!/bin/sh\nexec setpriv --bounding-set -dac_override,-dac_read_search --inh-caps -dac_override,-dac_read_search ${JSON.stringify(process.env.KORVEL_DESKTOP_BINARY)} "$@"\n`,
        { mode: 0o755 },
      );
      return wrapper;
    },
    prepare: (env) => {
      thesis = join(env.HOME, 'Thesis');
      sealed = join(env.HOME, 'Sealed');
      gone = join(env.HOME, 'Gone');
      mkdirSync(thesis, { recursive: true });
      writeFileSync(join(thesis, 'Plan.md'), PLAN);
      mkdirSync(sealed, { recursive: true });
      writeFileSync(join(sealed, 'Secret.md'), 'kept\n');
      chmodSync(sealed, 0o000);
      mkdirSync(join(env.HOME, 'Documents', 'Korvel', 'Notes'), { recursive: true });
      const config = join(env.XDG_CONFIG_HOME, APP_IDENTIFIER);
      mkdirSync(config, { recursive: true });
      const vault = (id, name, path) => ({ id, name, path, remoteId: null, managed: false });
      writeFileSync(
        join(config, 'vaults.json'),
        JSON.stringify([vault(THESIS_ID, 'Thesis', thesis), vault(SEALED_ID, 'Sealed', sealed), vault(GONE_ID, 'Gone', gone)], null, 2),
      );
    },
  });
  await waitForPage(desktop);
});

after(async () => {
  // A test that failed half-way may have left a folder sealed or moved: the program still stops.
  for (const folder of [sealed, thesis]) {
    try {
      if (folder) chmodSync(folder, 0o755);
    } catch {
      // not there
    }
  }
  await desktop?.close();
});

test('the list says which folders are not there or cannot be opened', async () => {
  await waitForHash(desktop, (h) => h === '#/local', 'the local vaults page');
  await waitForText(desktop, `${thesis} · on this computer only`);
  await waitForText(desktop, `${gone} · this folder is not there`);
  await waitForText(desktop, `${sealed} · this folder cannot be opened: Permission denied`);
  await shot('list');
});

test('a vault whose folder is gone says so in plain words, with its path', async () => {
  await click(desktop, 'link', 'Gone');
  await waitForText(desktop, `The folder ${gone} is not there. It may have been moved, renamed or deleted.`);
  assert.ok(!(await pageText()).includes('os error'), await pageText());
  await find(desktop, 'button', 'Remove Gone from the list');
  await shot('gone');
  await click(desktop, 'link', 'Back to local vaults');
  await waitForHash(desktop, (h) => h === '#/local', 'the local vaults page');
});

test('a vault whose folder cannot be read says why instead of looking empty', async () => {
  await click(desktop, 'link', 'Sealed');
  await waitForText(desktop, `Korvel cannot open the folder ${sealed}: Permission denied.`);
  assert.ok(!(await pageText()).includes('This vault is empty.'));
  await shot('sealed');
  await click(desktop, 'link', 'Back to local vaults');
  await waitForHash(desktop, (h) => h === '#/local', 'the local vaults page');
});

test('a save the folder refuses says why in the note and the header, keeps the text, and goes through once it can', async () => {
  await click(desktop, 'link', 'Thesis');
  const row = await element('the tree row of Plan', `return document.querySelector('[role="treeitem"][data-path="Plan.md"]');`);
  await desktop.command('POST', `/element/${elementId(row)}/click`, {});
  await editor();
  chmodSync(thesis, 0o555);
  await typeAtEnd('Then the method.');
  await waitForText(desktop, 'Not saved: Permission denied');
  await waitForText(desktop, 'This note is not saved: Permission denied. What you typed stays here and is saved as soon as it can be.');
  assert.equal(plan(), PLAN);
  assert.ok((await editorText()).includes('Then the method.'));
  await shot('refused');

  // Closing the note asks, and keeping it open keeps it.
  const closeTab = await element('the tab\'s close mark', `return document.querySelector('[role="tab"] [title="Close Plan"]');`);
  await desktop.command('POST', `/element/${elementId(closeTab)}/click`, {});
  await find(desktop, 'heading', 'Close “Plan”?');
  await shot('close-note');
  await click(desktop, 'button', 'Keep open');
  await editor();

  // Closing the window asks; staying keeps the window and the text.
  closeWindow();
  await find(desktop, 'heading', 'Close Korvel?');
  await waitForText(desktop, 'What you typed is not saved: Permission denied. Closing now loses it.');
  await shot('close-window');
  await click(desktop, 'button', 'Keep open');
  assert.ok((await editorText()).includes('Then the method.'));

  // Saves are tried again on their own: once the folder may be written, the text reaches the disk.
  chmodSync(thesis, 0o755);
  await until('Plan.md saved', () => plan() === `${PLAN}Then the method.`);
  await waitForText(desktop, 'On this computer');
  await until('the note without its warning', async () => !(await pageText()).includes('This note is not saved'));
  assert.ok(!(await pageText()).includes('Not saved'));
});

test('a folder removed while the vault is open: the save says the folder is not there, and goes through when it is back', async () => {
  const moved = `${thesis}-moved`;
  renameSync(thesis, moved);
  try {
    await typeAtEnd(' And results.');
    await waitForText(desktop, `Not saved: the folder ${thesis} is not there`);
    await waitForText(desktop, `This note is not saved: the folder ${thesis} is not there.`);
    await shot('folder-gone');
  } finally {
    renameSync(moved, thesis);
  }
  await until('Plan.md saved', () => plan() === `${PLAN}Then the method. And results.`);
  await waitForText(desktop, 'On this computer');
});

test('closing the window with text not saved asks first, and closing anyway ends the program', async () => {
  chmodSync(thesis, 0o555);
  await typeAtEnd(' Lost on purpose.');
  await waitForText(desktop, 'Not saved: Permission denied');
  closeWindow();
  await find(desktop, 'heading', 'Close Korvel?');
  // The program may end before the click is answered.
  await click(desktop, 'button', 'Close anyway').catch(() => undefined);
  await until('the program ended', async () => {
    try {
      await desktop.execute('return 1;');
      return false;
    } catch {
      return true;
    }
  });
  chmodSync(thesis, 0o755);
  assert.equal(plan(), `${PLAN}Then the method. And results.`);
});
