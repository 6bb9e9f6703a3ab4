// What a person types into the real program's editor, key by key at a person's pace, checked byte
// for byte in the file the note is saved to: tables typed and moved through with Tab, marks turned on
// and off with their keys, lists continued and left, wiki-link completion, the title field's Enter,
// and shortcuts that must not take keys from the text. People type into WebKitGTK, whose key, focus
// and selection events are not chromium's: these cases hold here, not only in the browser tests.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startDesktop, waitForPage } from './harness.mjs';
import { chord, click, saveScreenshot, until, waitForHash, waitForText } from './page.mjs';

// WebDriver's codes of the keys that type no character.
const ENTER = '\uE007';
const TAB = '\uE004';
const CTRL = '\uE009';
const SHIFT = '\uE008';
const F6 = '\uE036';
// A person's pace: far slower than anything the page does between two keys.
const KEY_PAUSE_MS = 120;

let desktop;
let folder;

const elementId = (ref) => Object.values(ref)[0];
const fileText = (name) => (existsSync(join(folder, name)) ? readFileSync(join(folder, name), 'utf8') : undefined);
const focusedLabel = () => desktop.execute('return document.activeElement?.getAttribute("aria-label") ?? null;');
const shot = async (name) => {
  if (process.env.KORVEL_E2E_SCREENSHOTS) await saveScreenshot(desktop, join(process.env.KORVEL_E2E_SCREENSHOTS, `e2e-typing-${name}.png`));
};

/** Presses keys one after another on whatever has the focus, each let go before the next. */
async function press(text) {
  const actions = [];
  for (const key of text) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: KEY_PAUSE_MS });
  await desktop.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

/** Holds keys down together, then waits as a person does before the next key. */
async function hold(...keys) {
  await chord(desktop, ...keys);
  await new Promise((r) => setTimeout(r, KEY_PAUSE_MS));
}

/** A new note named in its title field with Enter, which leaves the focus in its text. */
async function newNote(title) {
  await click(desktop, 'button', 'New note');
  await until('the new note\'s title, focused', async () => (await focusedLabel()) === 'Note title');
  const field = await desktop.execute('return document.activeElement;');
  await desktop.command('POST', `/element/${elementId(field)}/clear`, {});
  await desktop.command('POST', `/element/${elementId(field)}/value`, { text: title + ENTER });
  await until(`the text of ${title}, focused`, async () => (await focusedLabel()) === `Note ${title}`);
}

// Each open note keeps its panel, hidden while another is shown: the button of the one shown.
const shownButton = (name) =>
  until(`the button "${name}"`, () =>
    desktop.execute('return document.querySelector(\'[role="tabpanel"]:not([hidden]) button[aria-label=\' + JSON.stringify(arguments[0]) + \']\');', [name]),
  );
const clickOn = (ref) => desktop.command('POST', `/element/${elementId(ref)}/click`, {});

/** Markdown shown styled (the default) or raw, for every note. */
async function showMarkdown(raw) {
  await click(desktop, 'button', raw ? 'Raw Markdown: show the ** and # marks' : 'Styled: formatting shows as it will look');
}

/** Waits for a note's file to hold `want`, and says what it held instead. */
async function expectFile(name, want) {
  await until(`${name} saved`, () => fileText(name) === want, 10_000).catch(() => {});
  assert.equal(fileText(name), want);
}

before(async () => {
  desktop = await startDesktop({ binary: process.env.KORVEL_DESKTOP_BINARY });
  folder = join(desktop.home, 'Documents', 'Korvel', 'Notes');
  await waitForPage(desktop);
  await waitForHash(desktop, (h) => h === '#/local', 'the local vaults page');
  await click(desktop, 'link', 'Notes');
  await waitForHash(desktop, (h) => h.startsWith('#/local/'), 'the vault workspace');
  await waitForText(desktop, 'This vault is empty.');
});

after(async () => {
  await desktop?.close();
});

const TABLE = ['| Item | Qty |', ENTER, '|---|---|', ENTER, '| milk | 2 |', ENTER];
const TABLE_TEXT = '| Item | Qty |\n|---|---|\n| milk | 2 |\n';

// Each case is a new note: the keys typed into it and the bytes its file must hold. A text is typed
// key by key, a list is a chord, `click` presses a button by its name; as a person looks before
// typing on, `focus` waits for the focus to be where the selector says and `wait` for an element.
const CASES = [
  { name: 'Groceries', keys: [...TABLE], file: TABLE_TEXT, shot: 'table' },
  { name: 'Table after text', keys: ['Shopping', ENTER, ENTER, ...TABLE, 'done'], file: `Shopping\n\n${TABLE_TEXT}done` },
  { name: 'Table after a list', keys: ['- eggs', ENTER, 'bread', ENTER, ENTER, ENTER, ...TABLE], file: `- eggs\n- bread\n\n${TABLE_TEXT}` },
  { name: 'Raw table', raw: true, keys: [...TABLE], file: TABLE_TEXT },
  {
    name: 'Table from the bar',
    keys: ['Stock', { click: 'Insert table' }, { focus: '[role="grid"]' }, ENTER, { focus: 'th' }, 'Name', TAB, 'Qty', TAB, 'Note', TAB, 'tea', TAB, '4'],
    file: 'Stock\n\n| Name | Qty | Note |\n| ---- | --- | ---- |\n| tea  | 4   |      |\n|      |     |      |',
  },
  {
    // In the source Tab moves from cell to cell, aligning the table; the cell typed in last is not yet aligned.
    name: 'Raw table from the bar',
    raw: true,
    keys: ['Stock', { click: 'Insert table' }, { focus: '[role="grid"]' }, ENTER, { focus: '.cm-content' }, 'Name', TAB, 'Qty', TAB, 'Note', TAB, 'tea', TAB, '4'],
    file: 'Stock\n\n| Name | Qty | Note |\n| ---- | --- | ---- |\n| tea  | 4    |      |\n|      |     |      |',
  },
  { name: 'Bold', keys: ['one ', [CTRL, 'b'], 'two', [CTRL, 'b'], ' three'], file: 'one **two** three' },
  { name: 'Italic', keys: ['one ', [CTRL, 'i'], 'two', [CTRL, 'i'], ' three'], file: 'one *two* three' },
  { name: 'Code', keys: ['one ', [CTRL, 'e'], 'two', [CTRL, 'e'], ' three'], file: 'one `two` three' },
  { name: 'Strike', keys: ['one ', [CTRL, SHIFT, 'x'], 'two', [CTRL, SHIFT, 'x'], ' three'], file: 'one ~~two~~ three' },
  { name: 'Highlight', keys: ['one ', [CTRL, SHIFT, 'h'], 'two', [CTRL, SHIFT, 'h'], ' three'], file: 'one ==two== three' },
  { name: 'List', keys: ['- milk', ENTER, 'eggs', ENTER, ENTER, 'done'], file: '- milk\n- eggs\ndone' },
  { name: 'One item', keys: ['- milk', ENTER, ENTER, 'done'], file: '- milk\ndone' },
  { name: 'Numbered', keys: ['1. one', ENTER, 'two', ENTER, ENTER, 'done'], file: '1. one\n2. two\ndone' },
  { name: 'Tasks', keys: ['- [ ] call', ENTER, 'write', ENTER, ENTER, 'done'], file: '- [ ] call\n- [ ] write\ndone' },
  { name: 'Link', keys: ['See [[Groc', { wait: '.cm-tooltip-autocomplete li' }, ENTER, ' soon'], file: 'See [[Groceries]] soon' },
];

for (const c of CASES) {
  test(`typed into a note: ${c.name}`, async () => {
    await newNote(c.name);
    if (c.raw) {
      await showMarkdown(true);
      const text = await until('the note\'s text', () => desktop.execute('return document.querySelector(\'[role="textbox"][aria-label=\' + JSON.stringify(arguments[0]) + \']\');', [`Note ${c.name}`]));
      await desktop.command('POST', `/element/${elementId(text)}/click`, {});
    }
    try {
      for (const step of c.keys) {
        if (typeof step === 'string') await press(step);
        else if (Array.isArray(step)) await hold(...step);
        else if (step.click) await clickOn(await shownButton(step.click));
        else if (step.focus) await until(`the focus on ${step.focus}`, () => desktop.execute('return !!document.activeElement?.matches(arguments[0]);', [step.focus]));
        else await until(step.wait, () => desktop.execute('return !!document.querySelector(arguments[0]);', [step.wait]));
      }
      await expectFile(`${c.name}.md`, c.file);
      if (c.shot) await shot(c.shot);
    } finally {
      if (c.raw) await showMarkdown(false);
    }
  });
}

// A long note is parsed in short slices between keys. The editor component also parses in idle
// time; where the page has no idle callbacks, as in WebKitGTK, it parses in stretches of 100 ms
// twice a second, and a key typed then waits for the stretch to end. While the slices parse, the
// component's own parse keeps still; the keys land where they were typed.
test('a long note is parsed between keys without the editor component\'s long stretches', async () => {
  const kinds = [
    (i) => `## Part ${i}`,
    (i) => `Some *text* with [[Note ${i}]] and #tag${i}, a [link](https://a.b/${i}).`,
    (i) => `- item ${i}\n- [ ] a task\n  - nested`,
    () => '1. first\n2. second',
  ];
  const text = Array.from({ length: 24000 }, (_, i) => kinds[i % kinds.length](i)).join('\n\n') + '\n';
  writeFileSync(join(folder, 'Long.md'), text);
  await clickOn(await until('the tree row of Long', () => desktop.execute('return document.querySelector(\'[role="treeitem"][data-path="Long.md"]\');')));
  const textbox = 'document.querySelector(\'[role="textbox"][aria-label="Note Long"]\')';
  await until('the text of Long', () => desktop.execute(`return !!${textbox};`));
  const middle = await desktop.execute(`
    const view = ${textbox}.cmTile.root.view;
    // The editor's parse state, and its parse's steps of work. The component's idle-time parse
    // gives its step a test of when to stop; the slices, and each key, a number of milliseconds.
    const isParseState = (value) => !!value && typeof value === 'object' && 'context' in value && 'tree' in value;
    const parseState = () => view.state.values.find(isParseState);
    const tree = () => parseState()?.tree.length ?? -1;
    window.kvParse = { ownWhileShort: 0, shortAtKeys: 0 };
    const context = Object.getPrototypeOf(parseState().context);
    const work = context.work;
    context.work = function (until, upto) {
      if (typeof until === 'function' && tree() < view.state.doc.length) window.kvParse.ownWhileShort++;
      return work.call(this, until, upto);
    };
    document.addEventListener('keydown', () => void (tree() < view.state.doc.length && window.kvParse.shortAtKeys++), true);
    const middle = view.state.doc.lineAt(view.state.doc.length >> 1).to;
    view.dispatch({ selection: { anchor: middle }, scrollIntoView: true });
    view.focus();
    return middle;`);
  await press('abcdefghij');
  // A second more: the component's stretches come twice a second.
  await new Promise((r) => setTimeout(r, 1000));
  const parse = await desktop.execute('return window.kvParse;');
  // Only keys typed while the note was parsed tell anything; the note is long enough for several.
  assert.ok(parse.shortAtKeys >= 3, `keys typed while the note was parsed: ${parse.shortAtKeys}`);
  assert.equal(parse.ownWhileShort, 0, 'steps of the component\'s own parse while the slices parsed');
  await expectFile('Long.md', text.slice(0, middle) + 'abcdefghij' + text.slice(middle));
});

// Shortcuts a person recorded from keys that also type (Enter, Shift+A): in the text and the title
// field the keys type; elsewhere the commands run.
test('bare-key shortcuts type in the text and the title field, and run elsewhere', async () => {
  const workspace = await desktop.execute('return location.hash;');
  await desktop.execute('location.hash = "#/settings/hotkeys";');
  for (const [command, keys] of [['Show tags', [ENTER]], ['Toggle left sidebar', [SHIFT, 'A']]]) {
    await click(desktop, 'button', `Set shortcut for ${command}`);
    await waitForText(desktop, 'Press keys… (Esc cancels)');
    await hold(...keys);
    await waitForText(desktop, 'works only where the focus is not in the note, its title or another text field');
  }
  await shot('hotkeys');
  await desktop.execute('location.hash = arguments[0];', [workspace]);

  await newNote('Hotkeys');
  await press(`Abc${ENTER}def`);
  await expectFile('Hotkeys.md', 'Abc\ndef');

  // Out of the text (F6 moves to the next region), the same keys run their commands.
  // A closed left sidebar leaves a button in the header to show it again.
  const left = () => desktop.execute('return !document.querySelector(\'button[aria-label="Show sidebar"]\');');
  const tags = () => desktop.execute('return document.querySelector(\'[data-kv-region="left"] button[aria-label="Tags"]\')?.getAttribute("aria-pressed") === "true";');
  assert.equal(await left(), true);
  assert.equal(await tags(), false);
  await press(F6);
  assert.equal(await desktop.execute('const e = document.activeElement; return !!e && (e.isContentEditable || /^(INPUT|TEXTAREA)$/.test(e.tagName));'), false);
  await hold(SHIFT, 'A');
  await until('the left sidebar closed', async () => !(await left()));
  await press(ENTER);
  await until('the tags shown in the left sidebar', () => tags());
  assert.equal(fileText('Hotkeys.md'), 'Abc\ndef');
});
