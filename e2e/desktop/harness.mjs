// Drives the real korvel_desktop through WebKitWebDriver under a private Xvfb display.
// Each run gets its own HOME and XDG folders, its own display and its own driver; close() stops
// the program, the driver and the display and removes the folders.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort } from '../ports.mjs';

// How long a start-up step or a page state may take before a test gives up. Generous, because a
// loaded two-core machine starting WebKit, Xvfb and a page can take many seconds; passing tests
// never wait for it.
export const WAIT_MS = 60_000;

const NEW_SESSION_TIMEOUT_MS = 60_000;
const CALL_TIMEOUT_MS = 30_000;

// Checks `check` every 100 ms until it gives a true value, and gives that value. Past `ms` it fails,
// saying what it waited for: `what` is a text, or a function giving one (to tell what was last seen).
export async function until(what, check, ms = WAIT_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    // -displayfd: the server picks a free display and writes its number on fd 3.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      xvfb.kill('SIGKILL');
      reject(new Error(`Xvfb did not start: ${err}`));
    }, WAIT_MS);
    xvfb.stderr.on('data', (d) => (err += d));
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve({ process: xvfb, display: `:${out.trim()}` });
      }
    });
    xvfb.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended with ${code}: ${err}`));
    });
  });
}

function waitForDriver(base, driver) {
  return until('WebKitWebDriver to answer /status', async () => {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${driver.exitCode}`);
    try {
      const res = await fetch(`${base}/status`, { signal: AbortSignal.timeout(2_000) });
      return res.ok;
    } catch {
      return false; // not listening yet
    }
  });
}

function stop(child, signal = 'SIGTERM') {
  return new Promise((resolve) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill(signal);
  });
}

// The program's web processes may still be writing caches into the folder for a moment after the
// session ended; removing it is tried again until they are done.
function removeFolder(dir) {
  let last;
  return until(
    () => `${dir} to go: ${last}`,
    () => {
      try {
        rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
        return true;
      } catch (error) {
        last = error;
        return false;
      }
    },
    10_000,
  );
}

// The environment of a user session whose home is `home`, with the XDG folders inside it.
export function userEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
}

// Starts the program a second time in the running one's user session, with no display: a launch
// that hands its arguments over never opens a window. Resolves with its exit code and error output.
export function launchAgain(desktop, args) {
  const env = userEnv(desktop.home);
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.KORVEL_DESKTOP_SMOKE;
  return new Promise((resolve, reject) => {
    const child = spawn(desktop.binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the second launch did not end: ${stderr}`));
    }, 30_000);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr });
    });
  });
}

function checkBuilt(binary) {
  if (!binary) throw new Error('set KORVEL_DESKTOP_BINARY to the korvel_desktop program');
  try {
    accessSync(binary, constants.X_OK);
  } catch {
    throw new Error(
      `korvel_desktop was not built (${binary}); it needs the desktop build of the web interface: ` +
        'npm --prefix web run build:desktop, then build again',
    );
  }
}

// prepare(env), when given, runs once the private folders exist and before the program starts, so a
// test can lay down configuration files (settings, vault registry) for the first start. `binary` may
// be a function of that environment, for a program that prepare installs into the private home.
export async function startDesktop({ binary: binaryOrFunction, prepare }) {
  if (typeof binaryOrFunction !== 'function') checkBuilt(binaryOrFunction);
  const home = mkdtempSync(join(tmpdir(), 'korvel-e2e-'));
  const env = { ...userEnv(home), NO_AT_BRIDGE: '1' };
  for (const dir of [env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME]) mkdirSync(dir, { recursive: true });
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  delete env.KORVEL_DESKTOP_SMOKE;
  delete env.WAYLAND_DISPLAY;
  let binary = binaryOrFunction;
  try {
    if (prepare) await prepare(env);
    if (typeof binary === 'function') binary = binary(env);
    checkBuilt(binary);
  } catch (error) {
    await removeFolder(home);
    throw error;
  }

  let xvfb;
  let driver;
  let driverLog = '';
  const cleanup = async () => {
    await stop(driver);
    await stop(xvfb?.process);
    await removeFolder(home);
  };
  try {
    xvfb = await startXvfb();
    env.DISPLAY = xvfb.display;
    const port = await freePort();
    driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    driver.stdout.on('data', (d) => (driverLog += d));
    driver.stderr.on('data', (d) => (driverLog += d));
    const base = `http://127.0.0.1:${port}`;
    await waitForDriver(base, driver);

    const res = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary, args: ['--automation'] },
          },
        },
      }),
      signal: AbortSignal.timeout(NEW_SESSION_TIMEOUT_MS),
    });
    const created = await res.json();
    if (!res.ok) throw new Error(`new session failed: ${JSON.stringify(created)}`);
    const sessionId = created.value.sessionId;

    const command = async (method, path, body) => {
      const r = await fetch(`${base}/session/${sessionId}${path}`, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(CALL_TIMEOUT_MS),
      });
      const value = (await r.json()).value;
      if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(value)}`);
      return value;
    };

    return {
      home,
      env,
      binary,
      // Runs an async script in the page: the last argument is the callback.
      executeAsync: (script, args = []) => command('POST', '/execute/async', { script, args }),
      execute: (script, args = []) => command('POST', '/execute/sync', { script, args }),
      url: () => command('GET', '/url'),
      // The main view as a PNG, base64-encoded.
      screenshot: () => command('GET', '/screenshot'),
      driverLog: () => driverLog,
      // Any other WebDriver command of this session, such as clicking an element or typing into it.
      command,
      close: async () => {
        try {
          await fetch(`${base}/session/${sessionId}`, { method: 'DELETE', signal: AbortSignal.timeout(CALL_TIMEOUT_MS) });
        } catch {
          // the program may already be gone; the driver and display are stopped below anyway
        }
        await cleanup();
      },
    };
  } catch (error) {
    const log = driverLog;
    await cleanup();
    error.message += log ? `\n--- WebKitWebDriver ---\n${log}` : '';
    throw error;
  }
}

// Waits until the program's page holds no stored sign-in. A refresh token left in the test run's one
// credential store by an earlier test is refused at this start, and the page deletes it without
// waiting; a test that stores its own token before that deletion has happened would lose it.
export async function waitForNoStoredSignIn(desktop) {
  let got;
  await until(
    () => `the stored sign-in to go: ${got.status} ${got.body}`,
    async () => {
      got = await callFromPage(desktop, 'secret_get', { name: 'refresh-token' });
      return got.status === 200 && JSON.parse(got.body) === null;
    },
  );
}

// A command call from the page: POST ipc://localhost/<name> with a JSON body.
export async function callFromPage(desktop, name, args, { contentType = 'application/json', rawBody } = {}) {
  return desktop.executeAsync(
    `const [name, body, contentType, done] = arguments;
     fetch('ipc://localhost/' + name, {method: 'POST', headers: {'Content-Type': contentType}, body})
       .then(async (r) => done({status: r.status, type: r.headers.get('content-type'), body: await r.text()}),
             (e) => done({error: String(e)}));`,
    [name, rawBody ?? JSON.stringify(args ?? {}), contentType],
  );
}

// Waits until the main view shows our page and has finished loading.
export async function waitForPage(desktop) {
  let last = '';
  await until(
    () => `the page to load: ${last}`,
    async () => {
      last = await desktop.execute('return location.href + " " + document.readyState;');
      return last.startsWith('korvel-app://localhost/') && last.endsWith(' complete');
    },
  );
}

// A device signed in earlier against the server at `base`: the person's refresh token is stored in
// the program's own credential store by a first start, which is then quit. Every start is pointed at
// that server, so that nothing reaches out to the built-in one. Gives the start options and the token.
export async function storeSignIn(binary, base, user) {
  const login = await fetch(`${base}/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: user.email, password: user.password, device: { platform: 'desktop', name: 'e2e' } }),
  });
  if (login.status !== 200) throw new Error(`sign-in failed: ${login.status}`);
  const stored = (await login.json()).refresh_token;
  const pointed = { binary, prepare: (env) => { env.KORVEL_SERVER = base; } };
  const first = await startDesktop(pointed);
  try {
    await waitForPage(first);
    await waitForNoStoredSignIn(first);
    const set = await callFromPage(first, 'secret_set', { name: 'refresh-token', value: stored });
    if (set.status !== 200) throw new Error(`storing the sign-in failed: ${set.body}`);
  } finally {
    await first.close();
  }
  return { pointed, stored };
}
