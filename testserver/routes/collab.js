// The co-editing service at /v1/collab: a real Hocuspocus server run in-process on the test server's
// upgraded sockets. One document per note, named "<vault id>/<file id>", holding one shared text
// "markdown". Documents live in memory only: the Yjs state of every document stays until the state
// is reset, so a client that resumes with a document from an earlier session merges with the same
// history instead of doubling the text.
//
// Authentication: the token is one of the test server's access or personal tokens. A refused token
// is answered with the reason "unauthorized"; a note the caller may not open with "forbidden"; a
// deleted note with "deleted". A shared note marked read_only gives a read-only connection.
//
// The live text is stored as a file version ("materialized") a moment after typing pauses and when
// the last person leaves; a change committed to the file by anyone else is brought into the live text
// when nobody typed since the last stored version (else the live text wins and is stored over it).
import { Server } from '@hocuspocus/server';
import * as Y from 'yjs';
import { noteAccess, putContent, textOf } from './notes.js';

const TEXT = 'markdown';
// Quick enough for tests to see versions appear, slow enough to group a burst of typing.
const STORE_DEBOUNCE_MS = 300;
const STORE_MAX_DEBOUNCE_MS = 1500;

// Per test server: the Hocuspocus instance and its sockets outlive a state reset; the documents and
// the test switches do not.
const services = new WeakMap();

function service(server) {
  let s = services.get(server);
  if (!s) {
    s = { hocus: undefined, sockets: new Set() };
    services.set(server, s);
  }
  return s;
}

/** A refusal thrown from a hook: Hocuspocus sends `reason` to the client as the denial. */
function refusal(reason) {
  return { reason };
}

function splitName(name) {
  const i = name.indexOf('/');
  return i > 0 ? [name.slice(0, i), name.slice(i + 1)] : [name, ''];
}

const fileText = (vd, fileId) => textOf(vd, vd.current(fileId));

/** Turns text `from` into `to` inside the shared text with one deletion and one insertion. */
function replaceText(ytext, from, to) {
  if (from === to) return;
  let start = 0;
  while (start < from.length && start < to.length && from[start] === to[start]) start++;
  let a = from.length;
  let b = to.length;
  while (a > start && b > start && from[a - 1] === to[b - 1]) { a--; b--; }
  if (a > start) ytext.delete(start, a - start);
  if (b > start) ytext.insert(start, to.slice(start, b));
}

function connectionsOf(document) {
  return [...document.getConnections()];
}

function broadcast(document, message) {
  for (const c of connectionsOf(document)) c.sendStateless(JSON.stringify(message));
}

function closeWith(document, reason, keep = () => false) {
  for (const c of connectionsOf(document)) if (!keep(c)) c.close({ code: 4403, reason });
}

function create(server) {
  const s = service(server);
  const hocus = new Server({
    quiet: true,
    debounce: STORE_DEBOUNCE_MS,
    maxDebounce: STORE_MAX_DEBOUNCE_MS,
    // The service drops a socket that stops answering pings; the browser tests cut the network.
    timeout: 10_000,
    async onAuthenticate({ token, documentName, connectionConfig }) {
      const area = server.areas.collab;
      area.auths++;
      const user = server.userOf(token);
      if (!user) throw refusal('unauthorized');
      const [vaultId, fileId] = splitName(documentName);
      const a = noteAccess(server, user, vaultId, fileId);
      if (a.refused) {
        area.refusals.push({ user_id: user.id, document: documentName, reason: a.refused });
        throw refusal(a.refused);
      }
      connectionConfig.readOnly = a.readOnly;
      return { user: { id: user.id, name: user.name } };
    },
    async onLoadDocument({ documentName, document }) {
      const area = server.areas.collab;
      const [vaultId, fileId] = splitName(documentName);
      const vd = server.vaultData(vaultId);
      const current = vd.current(fileId);
      let kept = area.docs.get(documentName);
      if (!kept) {
        kept = { state: null, versionId: null, text: '', path: current?.path ?? '' };
        area.docs.set(documentName, kept);
      }
      if (kept.state) Y.applyUpdate(document, kept.state);
      const ytext = document.getText(TEXT);
      // The file moved on while nobody was in the note: bring its text in, keeping the history.
      if (current && !current.deleted && current.version_id !== kept.versionId) {
        document.transact(() => replaceText(ytext, ytext.toString(), fileText(vd, fileId)));
        kept.versionId = current.version_id;
        kept.text = ytext.toString();
        kept.path = current.path;
        kept.state = Y.encodeStateAsUpdate(document);
      }
      return document;
    },
    async onStoreDocument({ documentName, document, context }) {
      materialize(server, documentName, document, context?.user?.id);
    },
    async afterUnloadDocument({ documentName }) {
      // The Yjs state stays for the next visitor; only the loaded document goes.
      server.areas.collab.loaded.delete(documentName);
    },
    async afterLoadDocument({ documentName, document }) {
      server.areas.collab.loaded.set(documentName, document);
      if (server.areas.collab.mode === 'garbage') {
        // Sent after the first sync, so the client is live when the bad update arrives.
        setTimeout(() => sendGarbage(document), 50);
      }
    },
  });
  s.hocus = hocus;
  return hocus;
}

function sendGarbage(document) {
  const name = Buffer.from(document.name, 'utf8');
  const frame = (...bytes) => Buffer.concat([Buffer.from([name.length]), name, Buffer.from(bytes)]);
  for (const c of connectionsOf(document)) {
    // A sync update that cannot be decoded, then a message of a type the protocol does not have.
    c.send(frame(0, 2, 9, 255, 255, 255, 255, 15, 1, 2, 3));
    c.send(frame(99, 1, 2, 3));
  }
}

/** Stores the live text as a new version of the file when it differs from the current one. */
function materialize(server, name, document, authorId) {
  const area = server.areas.collab;
  const kept = area.docs.get(name);
  if (!kept) return;
  kept.state = Y.encodeStateAsUpdate(document);
  const [vaultId, fileId] = splitName(name);
  const vd = server.vaultData(vaultId);
  const current = vd.current(fileId);
  const text = document.getText(TEXT).toString();
  if (!current || current.deleted || text === fileText(vd, fileId)) {
    kept.text = text;
    if (current) kept.versionId = current.version_id;
    return;
  }
  const versionId = putContent(server, vd, fileId, text, { id: authorId ?? server.state.users[0]?.id });
  if (!versionId) return;
  kept.versionId = versionId;
  kept.text = text;
  area.materialized.push({ document: name, version_id: versionId, text });
  broadcast(document, { type: 'materialized', version_id: versionId });
}

/**
 * After any commit to a vault: a deleted note ends its live sessions, a renamed one is announced, and
 * a new version made by someone else reaches the live text when nobody typed since the last one.
 */
function committed(server, vd) {
  const area = server.areas.collab;
  for (const [name, document] of area.loaded) {
    const [vaultId, fileId] = splitName(name);
    if (vaultId !== vd.id) continue;
    const kept = area.docs.get(name);
    const current = vd.current(fileId);
    if (!kept || !current) continue;
    if (current.deleted) {
      area.docs.delete(name);
      closeWith(document, 'deleted');
      continue;
    }
    if (current.path !== kept.path) {
      kept.path = current.path;
      broadcast(document, { type: 'renamed', path: current.path });
    }
    if (current.version_id === kept.versionId) continue;
    const ytext = document.getText(TEXT);
    const live = ytext.toString();
    const theirs = fileText(vd, fileId);
    if (live === kept.text && theirs !== live) document.transact(() => replaceText(ytext, live, theirs));
    kept.versionId = current.version_id;
    kept.text = ytext.toString();
    kept.state = Y.encodeStateAsUpdate(document);
  }
}

function upgrade(server, req, socket, head) {
  const area = server.areas.collab;
  if (area.mode === 'refuse') {
    socket.end('HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    return;
  }
  const s = service(server);
  const hocus = s.hocus ?? create(server);
  hocus.webSocketServer.handleUpgrade(req, socket, head, (ws) => {
    area.connections++;
    s.sockets.add(ws);
    ws.on('close', () => s.sockets.delete(ws));
    ws.on('error', () => undefined);
    // A silent service accepts the socket and never answers.
    if (area.mode === 'silent') return;
    hocus.webSocketServer.emit('connection', ws, req);
  });
}

function dropAll(server) {
  for (const ws of service(server).sockets) ws.terminate();
}

/** Ends every connection and unloads every document (each document's presence runs a timer). */
function shutdown(server) {
  const s = services.get(server);
  if (!s) return;
  dropAll(server);
  const documents = s.hocus?.hocuspocus.documents;
  for (const d of documents?.values() ?? []) d.destroy();
  documents?.clear();
}

export default {
  name: 'collab',
  reset(server) {
    // A reset forgets every token, so every live connection ends with it.
    shutdown(server);
    return {
      docs: new Map(),      // document name -> {state, versionId, text, path}
      loaded: new Map(),    // document name -> the loaded Hocuspocus document
      revoked: [],          // [{vault_id, file_id, user_id?}]
      mode: 'normal',       // normal | refuse | silent | garbage
      auths: 0,
      connections: 0,
      refusals: [],
      materialized: [],
    };
  },
  close(server) {
    shutdown(server);
  },
  committed,
  upgrade: { '/v1/collab': upgrade },
  control: [
    ['GET', '/_test/collab', (server, ctx) => {
      const area = server.areas.collab;
      const documents = [...area.loaded].map(([name, d]) => ({
        name, text: d.getText(TEXT).toString(), clients: d.getConnectionsCount(),
      }));
      server.json(ctx, 200, {
        mode: area.mode, auths: area.auths, connections: area.connections, open: service(server).sockets.size,
        refusals: area.refusals, materialized: area.materialized, documents,
      });
    }],
    // {mode?, drop?, revoke?: {vault_id, file_id, user_id?}, read_only?: {vault_id, file_id}}
    ['POST', '/_test/collab', (server, ctx) => {
      const area = server.areas.collab;
      const body = ctx.raw.length ? JSON.parse(ctx.raw.toString('utf8')) : {};
      if (body.mode !== undefined) {
        if (!['normal', 'refuse', 'silent', 'garbage'].includes(body.mode)) throw new Error(`unknown mode ${body.mode}`);
        area.mode = body.mode;
      }
      if (body.revoke) {
        const r = body.revoke;
        area.revoked.push(r);
        const document = area.loaded.get(`${r.vault_id}/${r.file_id}`);
        if (document) closeWith(document, 'forbidden', (c) => !!r.user_id && c.context?.user?.id !== r.user_id);
      }
      if (body.read_only) {
        const document = area.loaded.get(`${body.read_only.vault_id}/${body.read_only.file_id}`);
        if (document) broadcast(document, { type: 'read_only', reason: 'access' });
      }
      if (body.drop) dropAll(server);
      server.json(ctx, 200, { ok: true });
    }],
  ],
};
