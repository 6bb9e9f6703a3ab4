// A synced vault's last note deleted in the real program: the folder on disk is the vault's own, so
// the delete reaches the server and the sync status says all is synced.
import assert from 'node:assert/strict';
import { existsSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { TestServer } from '../../testserver/server.js';
import { callFromPage, startDesktop, storeSignIn, waitForPage } from './harness.mjs';
import { saveScreenshot, until, waitForText } from './page.mjs';

const binary = process.env.KORVEL_DESKTOP_BINARY;
const user = { email: 'ada@example.com', password: 'correct horse', name: 'Ada' };
const VAULT = '5c5c5c5c-0000-4000-8000-0000000000e2';
// The credential store is the Secret Service; the test runs inside scripts/with-keyring.sh.
const skip = process.env.DBUS_SESSION_BUS_ADDRESS ? false : 'needs a Secret Service (run inside scripts/with-keyring.sh)';

let server;
let base;

before(async () => {
  server = new TestServer({ users: [user], vaults: [{ id: VAULT, name: 'Scratch' }] });
  base = `http://127.0.0.1:${await server.listen(0)}`;
  server.serverWrite({ vault_id: VAULT, path: 'Only.md', content: '# Only\n' });
});

after(async () => {
  await server?.close();
});

const serverPaths = () => server.vaultData(VAULT).treeAt(server.vaultData(VAULT).seq).map((f) => f.path);

test('deleting the last note of a synced vault from its folder deletes it on the server', { skip }, async () => {
  const { pointed } = await storeSignIn(binary, base, user);
  const desktop = await startDesktop(pointed);
  try {
    await waitForPage(desktop);
    await desktop.execute(`location.hash = ${JSON.stringify(`#/vault/${VAULT}`)};`);
    const note = join(desktop.home, 'Documents', 'Korvel', 'Scratch', 'Only.md');
    await until('the note synced into its folder', () => existsSync(note));
    await waitForText(desktop, 'All changes synced');

    // Deleted as a person deletes it in the file manager.
    unlinkSync(note);
    await until('the delete on the server', () => serverPaths().length === 0);
    await waitForText(desktop, 'All changes synced');
    const shown = await desktop.execute('return document.body.innerText;');
    assert.doesNotMatch(shown, /Offline: changes are kept/);
    if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, 'e2e-sync-last-note-deleted.png'));
  } finally {
    await callFromPage(desktop, 'secret_delete', { name: 'refresh-token' }).catch(() => {});
    await desktop.close();
  }
});
