// Updates of an installed copy, end to end: the real program, installed into a private home by the
// install script, is offered a newer version by a signed test feed; a package with a changed byte and
// a manifest signed by another key are refused with nothing changed; the good one is downloaded,
// unpacked beside the running version, switched to, and the program restarts into it. The version it
// left stays runnable, and a fresh start shows the new version in the about window.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readlinkSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { startDesktop, WAIT_MS, waitForPage } from './harness.mjs';
import { click, until, waitForText } from './page.mjs';
import { REPO, packageRelease, startFeed } from './update_feed.mjs';

const BINARY = process.env.KORVEL_DESKTOP_BINARY;
const OLD = process.env.KORVEL_VERSION;
// The next patch release; the package made from the same programs stands for it (version-for-tests).
const NEW = OLD && OLD.replace(/(\d+)$/, (n) => String(Number(n) + 1));

let work;
let feed;
let desktop;
let root;

// Every path under the install root with the link targets: what a refusal must leave alone.
function layout() {
  const out = [];
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const name = prefix + entry.name;
      if (entry.isSymbolicLink()) out.push(`${name} -> ${readlinkSync(join(dir, entry.name))}`);
      else if (entry.isDirectory()) walk(join(dir, entry.name), `${name}/`);
      else out.push(`${name} ${statSync(join(dir, entry.name)).size}`);
    }
  };
  walk(root, '');
  return out;
}

// Processes running a program from under the install root (the restarted one among them).
function installedProcesses() {
  const found = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      if (root && exe.startsWith(root + '/')) found.push({ pid: Number(pid), exe });
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

before(async () => {
  assert.ok(BINARY && OLD, 'set KORVEL_DESKTOP_BINARY and KORVEL_VERSION');
  work = mkdtempSync(join(tmpdir(), 'korvel-update-'));
  feed = await startFeed(join(work, 'feed'));
  const bin = dirname(BINARY);
  const installed = packageRelease({ bin, version: OLD, out: join(work, 'old') });
  const arch = basename(installed).replace(/^.*-linux-(.*)\.tar\.gz$/, '$1');
  const name = `korvel-${NEW}-linux-${arch}.tar.gz`;
  feed.publish(packageRelease({ bin, version: NEW, out: join(work, 'new'), signed: true, versionForTests: true, url: feed.packageUrl(name) }));

  desktop = await startDesktop({
    prepare: (env) => {
      execFileSync('bash', [join(REPO, 'scripts', 'install-linux.sh'), installed], { env, stdio: ['ignore', 'ignore', 'inherit'] });
      env.KORVEL_UPDATE_FEED_FOR_TESTS = feed.endpoint;
      env.KORVEL_UPDATE_CA_FOR_TESTS = feed.ca;
    },
    binary: (env) => {
      root = join(env.HOME, '.local', 'lib', 'korvel');
      return join(root, 'current', 'korvel_desktop');
    },
  });
  await waitForPage(desktop);
});

after(async () => {
  for (const { pid } of installedProcesses()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await desktop?.close();
  await feed?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('the install script lays out one version folder, the current link and the menu entry', () => {
  assert.deepEqual(
    layout().filter((line) => !line.includes('/')),
    [`current -> ${OLD}`],
  );
  assert.ok(layout().includes(`${OLD}/korvel_desktop ${statSync(BINARY).size}`));
  const entry = join(desktop.home, '.local/share/applications/korvel-desktop.desktop');
  assert.match(execFileSync('cat', [entry], { encoding: 'utf8' }), new RegExp(`Exec="${root}/current/korvel_desktop"`));
});

test("the AI tools' set-up starts the companion through the current link, which outlives an update", async () => {
  await click(desktop, 'link', 'AI tools');
  await waitForText(desktop, 'One connection for every shared vault:');
  await waitForText(desktop, `"command": "${root}/current/korvel"`);
  const shown = await desktop.execute('return document.body.innerText;');
  assert.ok(!shown.includes(`${root}/${OLD}/`), shown);
});

test('a changed byte and another key are refused, with nothing changed', async () => {
  const opened = await desktop.command('POST', '/window/new', { type: 'window' });
  await desktop.command('POST', '/window', { handle: opened.handle });
  await waitForText(desktop, `Version ${OLD} (`);
  const before = layout();

  feed.mode = 'tampered';
  await click(desktop, 'button', 'Check for updates');
  await waitForText(desktop, `Korvel ${NEW} is available.`);
  await click(desktop, 'button', 'Install and restart');
  await waitForText(desktop, 'Could not check for updates: the update package does not match its signature');
  assert.deepEqual(layout(), before);

  feed.mode = 'stranger';
  await click(desktop, 'button', 'Check again');
  await waitForText(desktop, 'Could not check for updates: the update was signed with a different key than the one built into this program');
  assert.deepEqual(layout(), before);
});

test('the signed package installs, and the program restarts at the new version', async () => {
  feed.mode = 'good';
  await click(desktop, 'button', 'Check again');
  await waitForText(desktop, `Korvel ${NEW} is available.`);
  await click(desktop, 'button', 'Install and restart').catch(() => undefined);  // the program may leave at once

  // Restarted through the switched link: the running program is now the new version's.
  const restarted = await until('the restarted program', () => {
    const running = installedProcesses().filter((p) => p.exe === join(root, NEW, 'korvel_desktop'));
    return running.length > 0 && running[0];
  });
  assert.equal(readlinkSync(join(root, 'current')), NEW);
  const now = layout();
  assert.ok(now.includes(`${NEW}/version-for-tests ${NEW.length + 1}`), now.join('\n'));
  // The version it came from stays whole, for going back.
  assert.ok(now.includes(`${OLD}/korvel_desktop ${statSync(BINARY).size}`), now.join('\n'));
  assert.deepEqual(now.filter((line) => !line.includes('/')).sort(), ['current -> ' + NEW].sort());

  // Going back: the kept version still starts (its own smoke check), once the new one has ended.
  process.kill(restarted.pid, 'SIGTERM');
  await until('the restarted program to end', () => installedProcesses().length === 0);
  const smoke = await new Promise((resolve, reject) => {
    const child = spawn(join(root, OLD, 'korvel_desktop'), [], {
      env: { ...desktop.env, KORVEL_DESKTOP_SMOKE: '1' },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    const timer = setTimeout(() => child.kill('SIGKILL'), WAIT_MS);
    child.stdout.on('data', (d) => (out += d));
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, out });
    });
  });
  assert.deepEqual(smoke, { code: 0, out: 'korvel-desktop smoke: window ok\n' });
});

test('started again, the installed program is the new version, and the feed offers it nothing more', async () => {
  const again = await startDesktop({
    binary: join(root, 'current', 'korvel_desktop'),
    prepare: (env) => {
      env.KORVEL_UPDATE_FEED_FOR_TESTS = feed.endpoint;
      env.KORVEL_UPDATE_CA_FOR_TESTS = feed.ca;
    },
  });
  try {
    await waitForPage(again);
    const opened = await again.command('POST', '/window/new', { type: 'window' });
    await again.command('POST', '/window', { handle: opened.handle });
    await waitForText(again, `Version ${NEW} (`);
    // The version it reports is the one it was installed as, so the update is not offered again.
    await click(again, 'button', 'Check for updates');
    await waitForText(again, 'Korvel is up to date.');
  } finally {
    await again.close();
  }
});
