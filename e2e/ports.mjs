// Ports for servers a test starts later (a program it launches, a listener it hands over).
import { createServer } from 'node:net';

// Linux hands out ports from 32768 up (ip_local_port_range) to every listen(0) and outgoing
// connection. A port found free there can be taken by another test before the program this test
// starts gets to bind it, seconds later; below that range only a test that picks it does.
const LOW = 20000;
const HIGH = 32768;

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
