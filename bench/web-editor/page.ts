// The editor benchmark's page drives, shared by the figures (bench.ts) and the profile (profile.ts).
import type { Page } from "playwright-core";

export interface Keys {
  updated: number[];
  painted: number[];
}

/**
 * Records, for every key pressed, the time from the key event to the editor's first update after
 * it and to the next painted frame (a task queued from the frame's animation callback runs after
 * its paint).
 */
export async function watchKeys(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { keys: Keys; pending: number | null };
    w.keys = { updated: [], painted: [] };
    w.pending = null;
    window.fixture.onUpdate((at) => {
      if (w.pending === null) return;
      w.keys.updated.push(at - w.pending);
      w.pending = null;
    });
    document.addEventListener(
      "keydown",
      (event) => {
        const start = event.timeStamp;
        w.pending = start;
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => w.keys.painted.push(performance.now() - start);
          channel.port2.postMessage(null);
        });
      },
      true,
    );
  });
}

const keysSoFar = (page: Page) => page.evaluate(() => (window as unknown as { keys: Keys }).keys);

/** Presses a key `count` times, each after the last one's frame was painted. */
export async function press(page: Page, key: string, count: number): Promise<Keys> {
  const before = await keysSoFar(page);
  for (let i = 1; i <= count; i++) {
    await page.keyboard.press(key);
    await page.waitForFunction((n) => (window as unknown as { keys: Keys }).keys.painted.length >= n, before.painted.length + i);
  }
  const after = await keysSoFar(page);
  return { updated: after.updated.slice(before.updated.length), painted: after.painted.slice(before.painted.length) };
}

/** Mounts an editor on `doc` and answers the time to its first painted frame. */
export async function openNote(page: Page, doc: string, livePreview: boolean): Promise<number> {
  return page.evaluate(
    ({ doc, livePreview }) =>
      new Promise<number>((done) => {
        const start = performance.now();
        window.fixture.mount({ doc, livePreview });
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done(performance.now() - start);
          channel.port2.postMessage(null);
        });
      }),
    { doc, livePreview },
  );
}

/** What CodeMirror alone is mounted with, under the editor's look and the table Tab key. */
export type Bare = "none" | "markdown" | "coloured";

/** Mounts CodeMirror alone on `doc` (the fixture's `mountBare`) and waits for its first painted frame. */
export async function openBare(page: Page, doc: string, language: Bare) {
  await page.evaluate(
    ({ doc, language }) =>
      new Promise<void>((done) => {
        window.fixture.mountBare({ doc, language });
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done();
          channel.port2.postMessage(null);
        });
      }),
    { doc, language },
  );
}

/** Reloads the page and waits for its fixture. */
export async function reload(page: Page) {
  await page.reload();
  await page.waitForFunction(() => window.fixture !== undefined);
}

/** Puts the cursor at the end of the note's middle line, in view, with the editor focused. */
export async function focusMiddle(page: Page) {
  await page.evaluate(() => {
    const view = window.fixture.view();
    const middle = view.state.doc.lineAt(view.state.doc.length >> 1).to;
    view.dispatch({ selection: { anchor: middle }, scrollIntoView: true });
    view.focus();
  });
}

/**
 * Puts the cursor in the first cell of line 100 (a body row of the benchmark's table). The editor
 * stays scrolled to the top unless `onScreen`, which brings the row into view first, as a person
 * who clicked into it has it, and waits for the frame that draws it.
 */
export async function focusTableRow(page: Page, onScreen = false) {
  await page.evaluate(
    (onScreen) =>
      new Promise<void>((done) => {
        const view = window.fixture.view();
        view.dispatch({ selection: { anchor: view.state.doc.line(100).from + 3 }, scrollIntoView: onScreen });
        view.focus();
        if (!onScreen) return done();
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done();
          channel.port2.postMessage(null);
        });
      }),
    onScreen,
  );
}

/** A hand-written table of `rows` body rows, its columns not aligned. */
export function table(rows: number): string {
  const lines = ["| Name | Amount | Note |", "| --- | ---: | :---: |"];
  for (let i = 0; i < rows; i++) lines.push(`| row ${i} | ${i * 7} | some words ${i % 13} |`);
  return lines.join("\n");
}
