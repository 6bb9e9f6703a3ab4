// Ports for servers a test starts later (a program it launches, a listener it hands over).
import { createServer } from 'node:net';

// Linux hands out ports from 32768 up (ip_local_port_range) to every listen(0) and outgoing
// connection. A port found free there can be taken by another test before the program this test
// starts gets to bind it, seconds later; below that range only a test that picks it does.
const LOW = 24000;
const HIGH = 32768;
// A program that binds a run of ports counting up from the one it is given (the desktop's MCP
// service gives each vault the next one) takes the run from a range of its own, in aligned blocks,
// so that neither a single port picked by another test nor another test's run lands inside it.
const RUNS_LOW = 20000;
const RUN_BLOCK = 16;

function canListen(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.unref();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

/** A loopback port that is free now, below the range the system picks from itself. */
export async function freePort() {
  for (let tries = 0; tries < 500; tries++) {
    const port = LOW + Math.floor(Math.random() * (HIGH - LOW));
    if (await canListen(port)) return port;
  }
  throw new Error(`no free loopback port from ${LOW} to ${HIGH - 1}`);
}

/** The first of `count` loopback ports in a row that are all free now (at most 16). */
export async function freePorts(count) {
  if (count > RUN_BLOCK) throw new Error(`at most ${RUN_BLOCK} ports in a row, not ${count}`);
  const blocks = (LOW - RUNS_LOW) / RUN_BLOCK;
  for (let tries = 0; tries < 200; tries++) {
    const first = RUNS_LOW + Math.floor(Math.random() * blocks) * RUN_BLOCK;
    let free = true;
    for (let port = first; free && port < first + count; port++) free = await canListen(port);
    if (free) return first;
  }
  throw new Error(`no ${count} free loopback ports in a row from ${RUNS_LOW} to ${LOW - 1}`);
}
