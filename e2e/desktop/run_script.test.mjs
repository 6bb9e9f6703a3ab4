// The README's start command on a machine with no display: it says what it started (the program,
// under Xvfb), where the vaults are and how to stop it; a second start while it runs says so and
// ends at once; and following the printed instruction stops the program.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

import { WAIT_MS, userEnv } from './harness.mjs';
import { until } from './page.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const home = mkdtempSync(join(tmpdir(), 'korvel-run-'));
const started = [];

// run.sh with this test's own user folders and no display, reading the build the tests run on.
function runScript() {
  const env = {
    ...userEnv(home),
    XDG_STATE_HOME: join(home, '.local', 'state'),
    KORVEL_BUILD_DIR: dirname(dirname(process.env.KORVEL_DESKTOP_BINARY)),
    KORVEL_SKIP_APT: '1',
    NO_AT_BRIDGE: '1',
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.KORVEL_DESKTOP_SMOKE;
  // Its own process group, so that what is left of it can be ended whatever the test's outcome.
  const child = spawn('bash', [join(repo, 'scripts', 'run.sh')], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  started.push(child);
  const run = { child, output: '', exit: null };
  child.stdout.on('data', (d) => (run.output += d));
  child.stderr.on('data', (d) => (run.output += d));
  run.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve((run.exit = { code, signal }))));
  return run;
}

// The promise's value, or a failure once WAIT_MS has passed.
function within(what, promise) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), WAIT_MS);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

after(() => {
  for (const child of started) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  rmSync(home, { recursive: true, force: true });
});

test('run.sh says what it started, where the vaults are and how to stop it; a second start says it runs', async () => {
  mkdirSync(join(home, 'run'), { recursive: true, mode: 0o700 });
  const first = runScript();
  const pid = await until('the running line', () => first.output.match(/korvel-desktop: running as process (\d+) on display (\S+)/) || (first.exit && `ended: ${first.output}`));
  assert.ok(Array.isArray(pid), pid);
  const lines = first.output.split('\n');
  assert.ok(lines.some((l) => /^korvel: no display: starting \S+korvel_desktop under Xvfb, a virtual display, so no window shows on this screen$/.test(l)), first.output);
  assert.ok(lines.includes(`korvel-desktop: vaults are kept in ${join(home, 'Documents', 'Korvel')}`), first.output);
  // That line is worded apart from the failure line, which starts with "vaults folder: ".
  assert.ok(!first.output.includes('korvel-desktop: vaults folder: '), first.output);
  assert.ok(lines.includes(`korvel-desktop: to stop it, choose Quit in its menu, press Ctrl+C where it was started, or run: kill ${pid[1]}`), first.output);
  // From the start on, only the script's and the program's own lines: the display's, the session
  // bus's and the keyring's go to a log (before it comes the build's output).
  const started = lines.findIndex((l) => l.startsWith('korvel: no display: '));
  assert.deepEqual(lines.slice(started).filter((l) => l !== '' && !/^korvel(-desktop)?: /.test(l)), [], first.output);
  assert.ok(existsSync(join(home, '.local', 'state', 'korvel', 'run.log')), 'the log of the display and session bus');

  const second = runScript();
  const { code } = await within('the second start to end', second.ended);
  assert.equal(code, 0, second.output);
  assert.match(second.output, /^korvel-desktop: already running: its window was brought to the front$/m);
  assert.equal(first.exit, null, 'the first start still runs');

  // The printed instruction ends the program as its Quit does; the script ends with it.
  process.kill(Number(pid[1]), 'SIGTERM');
  const end = await within('the first start to end', first.ended);
  assert.deepEqual(end, { code: 0, signal: null }, first.output);
});
