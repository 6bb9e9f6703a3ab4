// Area modules of the test server. Each file in this folder (other than this one) default-exports
//   { name, reset?(server, state) -> areaState, routes?: [[method, path | RegExp, handler]],
//     control?: [...same, under /_test/], upgrade?: { [path]: (server, req, socket, head) => void },
//     committed?(server, vaultData) after every commit to a vault, close?(server) when the server stops }
// A handler is called as handler(server, ctx, ...decodedCaptures). Modules are loaded in file-name
// order, so a new area is one new file and no shared list to edit.
import { readdirSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { dirname, join } from 'node:path';

const dir = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(dir).filter((f) => f.endsWith('.js') && f !== 'index.js').sort();

export const modules = [];
for (const f of files) {
  const mod = (await import(pathToFileURL(join(dir, f)).href)).default;
  if (!mod?.name) throw new Error(`testserver/routes/${f} has no default export with a name`);
  modules.push(mod);
}
