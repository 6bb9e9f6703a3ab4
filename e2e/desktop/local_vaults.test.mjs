// The local vaults page in the real program: it lists the vaults of vaults.json, makes a new vault
// as a folder in the managed vaults folder, opens a vault in its workspace route, and takes a vault
// from elsewhere off the list while its folder stays. Screen and disk are checked together.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startDesktop, waitForPage } from './harness.mjs';
import { click, find, hash, saveScreenshot, type, until, waitForHash, waitForText } from './page.mjs';

const APP_IDENTIFIER = process.env.KORVEL_APP_IDENTIFIER || 'app.korvel.desktop';
const MANAGED_ID = '6a0f3c4e-1b2d-4c5e-8f70-1a2b3c4d5e6f';
const ELSEWHERE_ID = '7b1e4d5f-2c3e-4d6f-9081-2b3c4d5e6f70';

let desktop;
let managed;
let elsewhere;
let config;

before(async () => {
  desktop = await startDesktop({
    binary: process.env.KORVEL_DESKTOP_BINARY,
    prepare: (env) => {
      // No user-dirs file: the Documents folder is ~/Documents.
      managed = join(env.HOME, 'Documents', 'Korvel', 'Notes');
      elsewhere = join(env.HOME, 'Thesis');
      for (const dir of [managed, elsewhere]) mkdirSync(dir, { recursive: true });
      writeFileSync(join(managed, 'Welcome.md'), '# Welcome\n');
      config = join(env.XDG_CONFIG_HOME, APP_IDENTIFIER);
      mkdirSync(config, { recursive: true });
      writeFileSync(
        join(config, 'vaults.json'),
        JSON.stringify(
          [
            { id: MANAGED_ID, name: 'Notes', path: managed, remoteId: null, managed: true },
            { id: ELSEWHERE_ID, name: 'Thesis', path: elsewhere, remoteId: null, managed: false },
          ],
          null,
          2,
        ),
      );
    },
  });
  await waitForPage(desktop);
});

after(async () => {
  await desktop?.close();
});

const registry = () => JSON.parse(readFileSync(join(config, 'vaults.json'), 'utf8'));

test('a signed-out start shows the vaults of vaults.json, in order', async () => {
  await waitForHash(desktop, (h) => h === '#/local', 'the local vaults page');
  await find(desktop, 'heading', 'Vaults on this computer');
  await find(desktop, 'link', 'Notes');
  await find(desktop, 'link', 'Thesis');
  await waitForText(desktop, `${managed} · on this computer only`);
  const names = await desktop.execute(
    `return [...document.querySelectorAll('[aria-label="Local vaults"] li a')].map((a) => a.textContent);`,
  );
  assert.deepEqual(names, ['Notes', 'Thesis']);
  // Only the folder from elsewhere can be taken off the list; the managed one is its folder.
  await find(desktop, 'button', 'Remove Thesis from the list');
  assert.equal(await desktop.execute(`return !!document.querySelector('[aria-label="Remove Notes from the list"]');`), false);
  await waitForText(desktop, `Each vault is a folder in ${join(desktop.home, 'Documents', 'Korvel')}, with its own folders inside.`);
  await waitForText(desktop, 'Show in file manager');
  if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, 'e2e-local-vaults.png'));
});

test('a new vault is a folder in the managed vaults folder, opened in its workspace', async () => {
  await type(desktop, 'New vault', 'Journal');
  await click(desktop, 'button', 'Create vault');
  const made = await until('the new vault in vaults.json', () => registry().find((v) => v.name === 'Journal'));
  assert.equal(made.managed, true);
  assert.equal(made.path, join(desktop.home, 'Documents', 'Korvel', 'Journal'));
  assert.ok(existsSync(made.path), 'the folder exists');
  await waitForHash(desktop, (h) => h.replace(/\/$/, '') === `#/local/${made.id}`, 'the vault workspace route');
});

test('a name the program refuses shows its reason and makes nothing', async () => {
  await desktop.execute('history.back();');
  await find(desktop, 'heading', 'Vaults on this computer');
  await find(desktop, 'link', 'Journal');
  await type(desktop, 'New vault', 'Notes');
  await click(desktop, 'button', 'Create vault');
  await waitForText(desktop, 'There is already a vault named “Notes”.');
  assert.equal(registry().filter((v) => v.name === 'Notes').length, 1);
});

test('opening a vault goes to its workspace route', async () => {
  await click(desktop, 'link', 'Notes');
  await waitForHash(desktop, (h) => h.replace(/\/$/, '') === `#/local/${MANAGED_ID}`, 'the Notes workspace route');
  await desktop.execute('history.back();');
  await waitForHash(desktop, (h) => h === '#/local', 'the local vaults page again');
});

test('removing a vault from elsewhere takes it off the list and leaves its folder', async () => {
  await click(desktop, 'button', 'Remove Thesis from the list');
  await until('Thesis gone from vaults.json', () => !registry().some((v) => v.id === ELSEWHERE_ID));
  await until('Thesis gone from the page', async () => !(await desktop.execute(`return document.body.innerText.includes('${elsewhere}');`)));
  assert.ok(existsSync(elsewhere), 'the folder stays');
  assert.equal(await hash(desktop), '#/local');
});
