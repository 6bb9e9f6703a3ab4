// Several writers on one note in the real program: a person types into the window with short
// pauses (so each pause saves), while an AI tool appends lines under a heading through the
// companion's MCP server, or another program rewrites the note through a file of its own. Every
// line any of them wrote ends up in the note, and edits on different lines make no conflict copy;
// a change of the same line makes one, named for this computer.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startDesktop, waitForPage } from './harness.mjs';
import { click, saveScreenshot, until, waitForHash, waitForText } from './page.mjs';
import { stdioClient } from '../mcp/harness.mjs';

const APP_IDENTIFIER = process.env.KORVEL_APP_IDENTIFIER;
const VAULT_ID = '6a0c8f53-4a8b-4c55-9e41-2f7d3b1c9a10';
// One note for each test, so that the line typed on stays short (a long line wraps, and End would
// stop at the end of a row of it).
const NOTES = { first: 'Journal', second: 'Diary', program: 'Outside' };
const start = (title) => `# ${title}\n\nToday I\n\n## Log\n`;
const PATCHES = 60;

let desktop;
let vault;
let ai;

const elementId = (ref) => Object.values(ref)[0];
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const between = (low, high) => low + Math.random() * (high - low);
const text = (title) => readFileSync(join(vault, `${title}.md`), 'utf8');
const copies = (title) => readdirSync(vault).filter((name) => name.startsWith(`${title} (conflict `));

before(async () => {
  desktop = await startDesktop({
    binary: process.env.KORVEL_DESKTOP_BINARY,
    prepare: (env) => {
      vault = join(env.HOME, 'Documents', 'Korvel', 'Notes');
      mkdirSync(vault, { recursive: true });
      for (const title of Object.values(NOTES)) writeFileSync(join(vault, `${title}.md`), start(title));
      writeFileSync(join(vault, 'Plan.md'), '# Plan\n\nShip it\n');
      const config = join(env.XDG_CONFIG_HOME, APP_IDENTIFIER);
      mkdirSync(config, { recursive: true });
      writeFileSync(
        join(config, 'vaults.json'),
        JSON.stringify([{ id: VAULT_ID, name: 'Notes', path: vault, remoteId: null, managed: true }], null, 2),
      );
    },
  });
  await waitForPage(desktop);
  ai = await stdioClient(['-vault', vault]);
  await click(desktop, 'link', 'Notes');
  await waitForHash(desktop, (h) => h.startsWith('#/local/'), 'the vault workspace');
});

after(async () => {
  await ai?.close();
  await desktop?.close();
});

async function openNote(path) {
  const row = await until(`${path} in the tree`, () =>
    desktop.execute('return document.querySelector(`[role="treeitem"][data-path="${arguments[0]}"]`);', [path]));
  await desktop.command('POST', `/element/${elementId(row)}/click`, {});
}

// Keys typed into whatever has the focus, as a person types (sending keys to an element would put
// the caret at the end of its text first).
async function press(keys) {
  const actions = [...keys].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
  await desktop.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await desktop.command('DELETE', '/actions');
}

// The note's editor with its cursor at the end of the third line, where the person types: a click
// on that line, then End.
async function cursorOnLineThree(title) {
  const line = await until(`the third line of ${title}`, () =>
    desktop.execute('return document.querySelectorAll(`[role="textbox"][aria-label="Note ${arguments[0]}"] .cm-line`)[2] || null;', [title]));
  await desktop.command('POST', `/element/${elementId(line)}/click`, {});
  await press('\uE010');
}

// A person typing words with pauses between them, some long enough for a save, until `done`.
async function typeWords(prefix, done) {
  const words = [];
  for (let n = 1; !done() || words.length < 3; n++) {
    const word = ` ${prefix}${n}`;
    await press(word);
    words.push(word);
    await pause(between(250, 650));
  }
  return words.join('');
}

async function appendLines(title, prefix, count) {
  const lines = [];
  for (let i = 1; i <= count; i++) {
    const line = `- ${prefix} ${String(i).padStart(2, '0')}`;
    const result = await ai.callTool({
      name: 'patch_note',
      arguments: { path: `${title}.md`, operation: 'append', target_type: 'heading', target: 'Log', content: line },
    });
    assert.ok(!result.isError, `patch ${i} failed: ${JSON.stringify(result.content)}`);
    lines.push(line);
    await pause(between(150, 400));
  }
  return lines;
}

for (const round of ['first', 'second']) {
  test(`an AI tool appends ${PATCHES} lines while a person types on another line, ${round} time: no line lost, no conflict copy`, async () => {
    const title = NOTES[round];
    await openNote(`${title}.md`);
    await cursorOnLineThree(title);
    let finished = false;
    const appending = appendLines(title, `AI ${round}`, PATCHES).finally(() => (finished = true));
    const [typed, lines] = await Promise.all([typeWords(round[0], () => finished), appending]);
    const expected = start(title).replace('Today I', `Today I${typed}`) + lines.map((l) => `${l}\n`).join('');
    await until('the note to hold every writer\'s words', () => text(title) === expected, 30_000).catch((error) => {
      error.message += `\nexpected ${JSON.stringify(expected)}\nthe note holds ${JSON.stringify(text(title))}`;
      throw error;
    });
    assert.deepEqual(copies(title), []);
    if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, `e2e-writers-${round}.png`));
  });
}

test('another program that reads, waits and renames its own file over the note loses no line to the window\'s saves', async () => {
  const title = NOTES.program;
  await openNote(`${title}.md`);
  await cursorOnLineThree(title);
  let finished = false;
  const lines = [];
  const rewriting = (async () => {
    for (let i = 1; i <= PATCHES; i++) {
      const line = `- program ${String(i).padStart(2, '0')}`;
      const read = text(title);
      await pause(20);
      const temp = join(desktop.home, `${title}.tmp`);
      writeFileSync(temp, `${read}${line}\n`);
      renameSync(temp, join(vault, `${title}.md`));
      lines.push(line);
      await pause(between(150, 400));
    }
  })().finally(() => (finished = true));
  const [typed] = await Promise.all([typeWords('p', () => finished), rewriting]);
  // This program takes no lock, and now and then writes its version over words the window saved
  // while it waited: its version then lacks them as if it had deleted them, and the merge takes it
  // so (or, where the person typed on since, keeps the person's text and makes a conflict copy).
  // Either way none of its lines is lost.
  const everywhere = () => [text(title), ...copies(title).map((name) => readFileSync(join(vault, name), 'utf8'))].join('\n');
  await until('every line of the program in the note or a copy', () => lines.every((l) => everywhere().includes(`${l}\n`)), 30_000).catch((error) => {
    const missing = lines.filter((l) => !everywhere().includes(`${l}\n`));
    error.message += `\nmissing ${JSON.stringify(missing)}; typed ${JSON.stringify(typed)}\nthe note holds ${JSON.stringify(text(title))}`;
    throw error;
  });
  assert.match(text(title), /^# Outside\n\nToday I[ p\d]*\n\n## Log\n/);
});

test('a change of the same line by another program on this computer becomes a copy named for this computer, and the note says so truly', async () => {
  await openNote('Plan.md');
  await cursorOnLineThree('Plan');
  // The person types on without a pause long enough for a save, so the line is edited and unsaved
  // when the other program's version of it arrives.
  let typed = '';
  const typing = (async () => {
    for (let n = 1; n <= 40 && copies('Plan').length === 0; n++) {
      await press(` mine${n}`);
      typed += ` mine${n}`;
    }
  })();
  await until('the first words typed', () => typed !== '');
  const theirs = '# Plan\n\nShip the other program\'s way\n';
  const temp = join(desktop.home, 'Plan.tmp');
  writeFileSync(temp, theirs);
  renameSync(temp, join(vault, 'Plan.md'));
  await typing;
  const [copy] = copies('Plan');
  assert.ok(copy, `no conflict copy; the note holds ${JSON.stringify(text('Plan'))}`);
  assert.match(copy, /^Plan \(conflict Korvel desktop on Linux \d{4}-\d\d-\d\d \d{4}\)\.md$/);
  assert.equal(readFileSync(join(vault, copy), 'utf8'), theirs);
  await until('the note to keep what the person typed', () => text('Plan') === `# Plan\n\nShip it${typed}\n`);
  await waitForText(desktop, 'Another version of this note was saved by another device or program while it was being edited here.');
  if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, 'e2e-writers-conflict.png'));
});
