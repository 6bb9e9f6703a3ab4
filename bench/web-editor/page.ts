// The editor benchmark's page drives, shared by the figures in chromium (bench.ts), beside WebKitGTK
// (webkit.ts) and the profile (profile.ts).

/**
 * What the drives need of a browser tab: playwright's page in chromium, or a WebKitGTK page driven
 * through WebDriver (webkit.ts). Page functions are sent as their source, so they close over nothing.
 */
export interface Tab {
  evaluate<R, A>(fn: (arg: A) => R | Promise<R>, arg: A): Promise<R>;
  evaluate<R>(fn: () => R | Promise<R>): Promise<R>;
  /** Resolves once `fn` holds in the page. */
  waitForFunction<A>(fn: (arg: A) => unknown, arg?: A): Promise<unknown>;
  keyboard: { press(key: string): Promise<void> };
  reload(): Promise<unknown>;
}

export interface Keys {
  updated: number[];
  painted: number[];
}

/**
 * Records, for every key pressed, the time from the key event to the editor's first update after
 * it and to the next painted frame (a task queued from the frame's animation callback runs after
 * its paint). The task is a timer's: WebKitGTK carries a MessageChannel's messages through another
 * process, several milliseconds late.
 */
export async function watchKeys(page: Tab) {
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
          setTimeout(() => w.keys.painted.push(performance.now() - start), 0);
        });
      },
      true,
    );
  });
}

const keysSoFar = (page: Tab) => page.evaluate(() => (window as unknown as { keys: Keys }).keys);

/**
 * Presses a key `count` times, each after the last one's frame was painted and at least `apart`
 * milliseconds after the last key was sent.
 */
export async function press(page: Tab, key: string, count: number, apart = 0): Promise<Keys> {
  const before = await keysSoFar(page);
  let sent = -Infinity;
  for (let i = 1; i <= count; i++) {
    const wait = sent + apart - performance.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    sent = performance.now();
    await page.keyboard.press(key);
    await page.waitForFunction((n) => (window as unknown as { keys: Keys }).keys.painted.length >= n, before.painted.length + i);
  }
  const after = await keysSoFar(page);
  return { updated: after.updated.slice(before.updated.length), painted: after.painted.slice(before.painted.length) };
}

/** Mounts an editor on `doc` and answers the time to its first painted frame. */
export async function openNote(page: Tab, doc: string, livePreview: boolean): Promise<number> {
  return page.evaluate(
    ({ doc, livePreview }) =>
      new Promise<number>((done) => {
        const start = performance.now();
        window.fixture.mount({ doc, livePreview });
        requestAnimationFrame(() => {
          setTimeout(() => done(performance.now() - start), 0);
        });
      }),
    { doc, livePreview },
  );
}

/** What CodeMirror alone is mounted with, under the editor's look and the table Tab key. */
export type Bare = "none" | "markdown" | "coloured";

/** Mounts CodeMirror alone on `doc` (the fixture's `mountBare`) and waits for its first painted frame. */
export async function openBare(page: Tab, doc: string, language: Bare) {
  await page.evaluate(
    ({ doc, language }) =>
      new Promise<void>((done) => {
        window.fixture.mountBare({ doc, language });
        requestAnimationFrame(() => {
          setTimeout(() => done(), 0);
        });
      }),
    { doc, language },
  );
}

/** Reloads the page and waits for its fixture. */
export async function reload(page: Tab) {
  await page.reload();
  await page.waitForFunction(() => window.fixture !== undefined);
}

/** Puts the cursor at the end of the note's middle line, in view, with the editor focused. */
export async function focusMiddle(page: Tab) {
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
export async function focusTableRow(page: Tab, onScreen = false) {
  await page.evaluate(
    (onScreen) =>
      new Promise<void>((done) => {
        const view = window.fixture.view();
        view.dispatch({ selection: { anchor: view.state.doc.line(100).from + 3 }, scrollIntoView: onScreen });
        view.focus();
        if (!onScreen) return done();
        requestAnimationFrame(() => {
          setTimeout(() => done(), 0);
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

/**
 * Opens `doc` in a freshly loaded page and types `count` keys (`key`) at the end of its middle line,
 * on a line of their own, as `press` does.
 */
export async function typeInto(page: Tab, doc: string, livePreview: boolean, key: string, count: number, apart = 0): Promise<Keys> {
  await reload(page);
  await openNote(page, doc, livePreview);
  await focusMiddle(page);
  await watchKeys(page);
  await page.keyboard.press("Enter");
  const typed = await press(page, key, count + 1, apart);
  // The first key (the new line's) is not one of them.
  return { updated: typed.updated.slice(1), painted: typed.painted.slice(1) };
}

/**
 * The first Tab in each of `count` newly opened unaligned 200-row tables (the first Tab in a table
 * written by hand aligns all of it), the cursor's row scrolled to or not, in the editor or in
 * CodeMirror alone (`bare`). The page's keys must be watched (watchKeys).
 */
export async function firstTabs(page: Tab, count: number, onScreen: boolean, bare?: Bare): Promise<Keys> {
  const keys: Keys = { updated: [], painted: [] };
  for (let i = 0; i < count; i++) {
    if (bare) await openBare(page, table(200) + "\n", bare);
    else await openNote(page, table(200) + "\n", false);
    await focusTableRow(page, onScreen);
    const one = await press(page, "Tab", 1);
    keys.updated.push(...one.updated);
    keys.painted.push(...one.painted);
  }
  return keys;
}
