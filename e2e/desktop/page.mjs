// Driving the interface of the real program as a person would: find a control by its role and
// accessible name (or a field by its label), then click it or type into it through WebDriver, and
// wait for texts to show.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';

import { until, WAIT_MS } from './harness.mjs';

// Runs in the page: the first element of a role whose accessible name (aria-label, its label
// element, or its text) is `name`. Enough of the name rules for the interface's own controls.
const FIND = `
  const [role, name] = arguments;
  const selectors = {
    button: 'button, [role="button"]',
    link: 'a[href]',
    switch: '[role="switch"]',
    textbox: 'input:not([type]), input[type="text"], textarea',
    combobox: 'select',
    heading: 'h1, h2, h3',
  };
  const text = (el) => (el.textContent || '').replace(/\\s+/g, ' ').trim();
  const nameOf = (el) => {
    if (el.getAttribute('aria-label')) return el.getAttribute('aria-label');
    if (el.id) {
      const label = document.querySelector('label[for="' + CSS.escape(el.id) + '"]');
      if (label) return text(label);
    }
    const wrapping = el.closest('label');
    if (wrapping && wrapping !== el) return text(wrapping);
    return text(el);
  };
  return [...document.querySelectorAll(selectors[role])].find((el) => nameOf(el) === name) || null;
`;

export { until };

/** Waits for a control and answers its WebDriver element reference. */
export function find(desktop, role, name) {
  return until(`${role} "${name}"`, () => desktop.execute(FIND, [role, name]));
}

const elementId = (ref) => Object.values(ref)[0];

export async function click(desktop, role, name) {
  const ref = await find(desktop, role, name);
  await desktop.command('POST', `/element/${elementId(ref)}/click`, {});
}

export async function type(desktop, label, value) {
  const ref = await find(desktop, 'textbox', label);
  await desktop.command('POST', `/element/${elementId(ref)}/clear`, {});
  await desktop.command('POST', `/element/${elementId(ref)}/value`, { text: value });
}

/** Holds keys down together and lets them go in reverse, as a person holds Ctrl and presses a letter. */
export async function chord(desktop, ...keys) {
  await desktop.command('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))] }],
  });
  await desktop.command('DELETE', '/actions');
}

/** Waits until the page's visible text holds `text`; a time-out says what the page showed instead. */
export async function waitForText(desktop, text) {
  try {
    return await until(`the text "${text}"`, () =>
      desktop.execute('return document.body.innerText.includes(arguments[0]);', [text]),
    );
  } catch (error) {
    const shown = await desktop.execute('return document.body.innerText;').catch(() => '(the page could not be read)');
    error.message += `; the page showed: ${JSON.stringify(String(shown).slice(0, 800))}`;
    throw error;
  }
}

export async function hash(desktop) {
  return desktop.execute('return decodeURIComponent(location.hash);');
}

export function waitForHash(desktop, test, what) {
  return until(what, async () => test(await hash(desktop)));
}

/** Saves the main view as a PNG, for a person to look at. */
export async function saveScreenshot(desktop, path) {
  // Two frames, so the shot shows what the page has drawn by now.
  await desktop.executeAsync('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()));');
  writeFileSync(path, Buffer.from(await desktop.screenshot(), 'base64'));
}

/** The titles of the program's windows on its display, as a task bar or window switcher reads them. */
export function windowTitles(desktop) {
  const x = (tool, args) => execFileSync(tool, ['-display', desktop.env.DISPLAY, ...args], { encoding: 'utf8' });
  const ids = [...x('xwininfo', ['-root', '-children']).matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]);
  const titles = [];
  for (const id of ids) {
    const name = /^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$/m.exec(x('xprop', ['-id', id, '_NET_WM_NAME']));
    if (name) titles.push(name[1]);
  }
  return titles;
}
