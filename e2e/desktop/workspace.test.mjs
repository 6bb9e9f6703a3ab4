// The vault workspace in the real program, with the screen and the disk checked together: the default
// vault of a first start opens, a new note takes what is typed and is written as a file, search finds
// it, the title field renames the file, and a wiki link to a missing note opens a new one that becomes
// a file once it has text, and a note deleted from the command palette goes to the system's trash.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startDesktop, waitForPage } from './harness.mjs';
import { chord, click, find, saveScreenshot, until, waitForHash, waitForText, windowTitles } from './page.mjs';

let desktop;
let folder;

const shot = async (name) => {
  if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, `e2e-workspace-${name}.png`));
};

const elementId = (ref) => Object.values(ref)[0];

// The first element the script finds in the page, once there is one.
const element = (what, script, args = []) => until(what, () => desktop.execute(script, args));

// Sends keys to an element as a person types them (WebDriver's Enter is \uE007).
async function typeInto(ref, text) {
  await desktop.command('POST', `/element/${elementId(ref)}/value`, { text });
}

async function clickOn(ref) {
  await desktop.command('POST', `/element/${elementId(ref)}/click`, {});
}

const editorOf = (title) =>
  element(`the editor of ${title}`, `return document.querySelector('[role="textbox"][aria-label=' + JSON.stringify('Note ' + arguments[0]) + ']');`, [title]);
const titleField = () =>
  element('the title field', `return [...document.querySelectorAll('[role="tabpanel"]:not([hidden]) input[aria-label="Note title"]')][0] || null;`);
const titleValue = () => desktop.execute(`return document.querySelector('[role="tabpanel"]:not([hidden]) input[aria-label="Note title"]')?.value ?? null;`);

const fileText = (name) => (existsSync(join(folder, name)) ? readFileSync(join(folder, name), 'utf8') : undefined);

before(async () => {
  // A first start: no registry, no vaults folder; the program makes the default vault "Notes".
  desktop = await startDesktop({ binary: process.env.KORVEL_DESKTOP_BINARY });
  folder = join(desktop.home, 'Documents', 'Korvel', 'Notes');
  await waitForPage(desktop);
});

after(async () => {
  await desktop?.close();
});

test('the default vault opens in its workspace, empty', async () => {
  await waitForHash(desktop, (h) => h === '#/local', 'the local vaults page');
  await click(desktop, 'link', 'Notes');
  await waitForHash(desktop, (h) => h.startsWith('#/local/'), 'the vault workspace');
  await waitForText(desktop, 'This vault is empty.');
  await find(desktop, 'button', 'Vault: Notes. Switch vault');
  assert.equal(await desktop.execute('return document.title;'), 'Notes · Korvel');
  await until('the window titled after the vault', () => windowTitles(desktop).includes('Notes · Korvel'));
});

test('a new note takes what is typed and is written to the folder', async () => {
  await click(desktop, 'button', 'New note');
  await until('the new note\'s title, focused', async () => (await desktop.execute('return document.activeElement?.getAttribute("aria-label");')) === 'Note title');
  assert.equal(await titleValue(), 'Untitled');
  // Enter keeps the name and moves to the text.
  await typeInto(await titleField(), '\uE007');
  const editor = await editorOf('Untitled');
  // WebDriver's Enter (\uE007) makes the line breaks.
  await typeInto(editor, 'Quarterly numbers\uE007\uE007See [[Second note]] next.');
  await until('Untitled.md written', () => fileText('Untitled.md') === 'Quarterly numbers\n\nSee [[Second note]] next.');
  // A vault with no server says where its notes are instead of claiming a sync.
  await waitForText(desktop, 'On this computer');
  await shot('typed');
});

test('search finds the note and opens it at the matching line', async () => {
  const field = await element('the search field', `return document.querySelector('input[aria-label="Search notes"]');`);
  await typeInto(field, 'quarterly');
  const hit = await element(
    'a search result for the note',
    `return [...document.querySelectorAll('[aria-label="Search results"] button')].find((b) => b.textContent.startsWith('Untitled')) || null;`,
  );
  await shot('search');
  await clickOn(hit);
  await until('the note focused', async () => (await desktop.execute('return document.activeElement?.getAttribute("aria-label");')) === 'Note Untitled');
  // Escape in the field clears it and the files come back.
  await typeInto(await element('the search field', `return document.querySelector('input[aria-label="Search notes"]');`), '\uE00C');
  await element('the file tree', `return document.querySelector('[role="tree"][aria-label="Files"]');`);
});

test('renaming in the title field renames the file on disk', async () => {
  const title = await titleField();
  await desktop.command('POST', `/element/${elementId(title)}/clear`, {});
  await typeInto(title, 'Plans\uE007');
  await until('Plans.md on disk and Untitled.md gone', () => fileText('Plans.md') !== undefined && fileText('Untitled.md') === undefined);
  assert.equal(fileText('Plans.md'), 'Quarterly numbers\n\nSee [[Second note]] next.');
  await waitForHash(desktop, (h) => h.endsWith('/Plans'), 'the address of the renamed note');
  await element('the tree row of Plans', `return document.querySelector('[role="treeitem"][data-path="Plans.md"]');`);
  // The window says which note it shows, as a task bar or window switcher lists it.
  await until('the window titled after the note', () => windowTitles(desktop).includes('Plans · Korvel'));
});

test('a wiki link to a missing note creates that note, empty, and opens it', async () => {
  const link = await element('the wiki link', `return document.querySelector('[aria-label="Note Plans"] .cm-kv-wikilink');`);
  // Ctrl and a click, as a person opens a link whether it shows its source or not.
  await desktop.command('POST', '/actions', {
    actions: [
      { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'pause' }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: '\uE009' }] },
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pause' },
          { type: 'pointerMove', origin: link, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
          { type: 'pause' },
        ],
      },
    ],
  });
  await desktop.command('DELETE', '/actions');
  await until('the linked note open', async () => (await titleValue()) === 'Second note');
  await waitForHash(desktop, (h) => h.endsWith('/Second-note'), 'the address of the linked note');
  await until('Second note.md created empty', () => fileText('Second note.md') === '');
  await typeInto(await editorOf('Second note'), 'Linked.');
  await until('Second note.md written', () => fileText('Second note.md') === 'Linked.');
  await shot('linked');
});

test('deleting a note from the command palette moves it to the trash, where it can be restored', async () => {
  const file = join(folder, 'Second note.md');
  await until('the note focused', async () => (await desktop.execute('return document.activeElement?.getAttribute("aria-label");')) === 'Note Second note');
  // WebDriver's Ctrl is \uE009.
  await chord(desktop, '\uE009', 'p');
  const field = await element('the palette field, focused', `return document.activeElement?.getAttribute('role') === 'combobox' ? document.activeElement : null;`);
  await typeInto(field, 'Delete current note\uE007');
  await find(desktop, 'heading', 'Delete “Second note”?');
  // A vault with no server keeps no earlier versions: the dialog says where the note goes instead.
  await waitForText(desktop, 'This moves the note to the trash, where you can restore it.');
  assert.equal(await desktop.execute('return document.body.innerText.includes("version history");'), false);
  await shot('delete-dialog');
  await clickOn(await element('the dialog\'s Delete button', `return [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Delete') || null;`));

  const trash = join(desktop.home, '.local', 'share', 'Trash');
  await until('the note gone from the vault', () => !existsSync(file));
  await until('the note in the trash', () => existsSync(join(trash, 'files', 'Second note.md')));
  assert.equal(readFileSync(join(trash, 'files', 'Second note.md'), 'utf8'), 'Linked.');
  // The trash's record of where it came from, so that the file manager can put it back.
  const info = readFileSync(join(trash, 'info', 'Second note.md.trashinfo'), 'utf8').split('\n');
  assert.equal(info[0], '[Trash Info]');
  const path = info.find((line) => line.startsWith('Path='));
  assert.equal(decodeURIComponent(path.slice('Path='.length)), file);
  assert.ok(info.some((line) => /^DeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/.test(line)), info.join('\n'));
  await until('the tree without the note', async () => !(await desktop.execute(`return !!document.querySelector('[role="treeitem"][data-path="Second note.md"]');`)));
});

test('deleting a folder moves it to the trash whole, where it restores as one', async () => {
  const day = join(folder, 'Daily notes');
  mkdirSync(join(day, 'old'), { recursive: true });
  writeFileSync(join(day, '2026-12-18.md'), 'Groceries');
  writeFileSync(join(day, 'old', '2026-12-17.md'), 'Earlier');
  const row = await element('the folder in the tree', `return document.querySelector('[role="treeitem"][data-path="Daily notes"]');`);
  await clickOn(row);
  await chord(desktop, '\uE017');  // Delete, on the focused row
  await find(desktop, 'heading', 'Delete folder “Daily notes”?');
  await shot('delete-folder-dialog');
  await clickOn(await element('the dialog\'s Delete button', `return [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Delete') || null;`));

  const trash = join(desktop.home, '.local', 'share', 'Trash');
  await until('the folder gone from the vault', () => !existsSync(day));
  assert.equal(readFileSync(join(trash, 'files', 'Daily notes', '2026-12-18.md'), 'utf8'), 'Groceries');
  assert.equal(readFileSync(join(trash, 'files', 'Daily notes', 'old', '2026-12-17.md'), 'utf8'), 'Earlier');
  // One entry for the folder, none for its files one by one.
  assert.deepEqual(readdirSync(join(trash, 'info')).filter((name) => name.startsWith('2026-')), []);
  const info = readFileSync(join(trash, 'info', 'Daily notes.trashinfo'), 'utf8').split('\n');
  assert.equal(decodeURIComponent(info.find((line) => line.startsWith('Path=')).slice('Path='.length)), day);
  await until('the tree without the folder', async () => !(await desktop.execute(`return !!document.querySelector('[role="treeitem"][data-path="Daily notes"]');`)));
  await shot('folder-deleted');
});
