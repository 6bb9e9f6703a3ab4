#!/usr/bin/env node
// Starts the test server on 127.0.0.1 and prints "listening on http://127.0.0.1:PORT" once ready.
//   node main.js [--port N] [--state state.json]
// Ends on SIGTERM, SIGINT or when standard input closes (so a test that dies takes it along).
import { readFileSync } from 'node:fs';
import { TestServer } from './server.js';

const args = process.argv.slice(2);
let port = 0;
let state = {};
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port') port = Number(args[++i]);
  else if (args[i] === '--state') state = JSON.parse(readFileSync(args[++i], 'utf8'));
  else {
    console.error(`unknown argument ${args[i]}`);
    process.exit(2);
  }
}

const server = new TestServer(state);
const actual = await server.listen(port);
process.stdout.write(`listening on http://127.0.0.1:${actual}\n`);

const stop = async () => {
  await server.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.on('error', stop);
process.stdin.resume();
