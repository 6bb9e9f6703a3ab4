// A test double of the product's server: the HTTP API under /v1 as the companion and the web
// interface call it, plus a control API under /_test for the tests (state, request log, faults).
// Never shipped; it binds to the loopback interface only.
import http from 'node:http';
import { randomUUID, randomBytes } from 'node:crypto';
import { VaultData, checkOps, sha256, validPath, kindOf } from './sync.js';
import { WebSocketConn } from './websocket.js';
import { modules } from './routes/index.js';

const PROBLEM_TYPE = 'about:blank';
const REFRESH_COOKIE = 'korvel_rt';
// The desktop program serves its pages on its own scheme, so they call the server across origins.
const DESKTOP_ORIGIN = 'korvel-app://localhost';

function token(prefix) {
  return prefix + randomBytes(18).toString('base64url');
}

function nowIso() {
  return new Date().toISOString();
}

// Default state: no users, no vaults. Tests replace it through POST /_test/state.
export function defaultState() {
  return {
    users: [],          // {id, email, password, name, mfa_code?}
    pats: [],           // {token, user_id}
    vaults: [],         // {id, name, created_at, updated_at, deleted_at?, workspace_id?, owner_id?}
    page_size: 50,      // vault-list page size when the client sends no limit
    access_ttl: 900,    // seconds an access token lives
    refresh_ttl: 2592000,
  };
}

export class TestServer {
  constructor(initial = {}) {
    this.reset(initial);
    this.server = http.createServer((req, res) => this.#handle(req, res));
    this.server.on('upgrade', (req, socket, head) => this.#upgrade(req, socket, head));
    this.hanging = new Set();
    this.sockets = new Set();  // realtime connections: {conn, user, vaults:Set}
  }

  // Replaces the whole state; issued tokens, the log and faults are cleared.
  reset(state = {}) {
    this.state = { ...defaultState(), ...state };
    for (const u of this.state.users) {
      u.id ??= randomUUID();
      u.name ??= u.email.split('@')[0];
      u.created_at ??= nowIso();
    }
    for (const v of this.state.vaults) {
      v.id ??= randomUUID();
      v.created_at ??= nowIso();
      v.updated_at ??= v.created_at;
    }
    this.access = new Map();   // access token -> {user_id, device_id, expires}
    this.devices = new Map();  // device id -> {user_id, refresh, used:Set, revoked, name, platform}
    this.log = [];
    this.faults = [];
    this.seq = 0;
    this.sync = new Map();     // vault id -> VaultData
    this.realtime = { auths: 0, subscribes: [], pongs: 0, refuse: false, connections: 0 };
    for (const s of this.sockets ?? []) s.conn.destroy();
    this.sockets?.clear();
    // Each area module keeps its own state under its name, made afresh on every reset.
    this.areas = {};
    for (const mod of modules) this.areas[mod.name] = mod.reset?.(this, state) ?? {};
  }

  vaultData(id) {
    if (!this.sync.has(id)) this.sync.set(id, new VaultData(id));
    return this.sync.get(id);
  }

  listen(port = 0, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, () => resolve(this.server.address().port));
    });
  }

  close() {
    for (const mod of modules) mod.close?.(this);
    for (const s of this.sockets) s.conn.destroy();
    this.sockets.clear();
    for (const res of this.hanging) res.destroy();
    this.hanging.clear();
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  // ----- plumbing -----

  async #handle(req, res) {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const raw = Buffer.concat(chunks);
    const url = new URL(req.url, 'http://localhost');
    const requestId = 'req-' + (++this.seq);
    res.setHeader('X-Request-ID', requestId);
    const ctx = { req, res, url, raw, requestId, path: url.pathname, method: req.method };

    if (this.#cors(ctx)) return;
    if (ctx.path.startsWith('/_test/')) {
      try {
        if (await this.#moduleRoute(ctx, 'control')) return;
        return this.#control(ctx);
      } catch (err) {
        return this.json(ctx, 400, { error: String(err?.message ?? err) });
      }
    }

    this.log.push({
      method: req.method,
      path: url.pathname,
      query: url.search.startsWith('?') ? url.search.slice(1) : '',
      headers: { ...req.headers },
      body: raw.toString('utf8'),
    });
    if (this.#fault(ctx)) return;
    try {
      await this.#route(ctx);
    } catch (err) {
      this.problem(ctx, 500, 'internal', 'Internal Server Error', String(err?.message ?? err));
    }
  }

  // Lets the desktop program's pages read the answers, as the product's server does, and answers
  // their preflights (which are not API calls and are not logged). True when the request is done.
  #cors(ctx) {
    if (ctx.req.headers.origin !== DESKTOP_ORIGIN) return false;
    ctx.res.setHeader('Access-Control-Allow-Origin', DESKTOP_ORIGIN);
    ctx.res.setHeader('Access-Control-Allow-Credentials', 'true');
    ctx.res.setHeader('Vary', 'Origin');
    if (ctx.method !== 'OPTIONS' || !ctx.req.headers['access-control-request-method']) return false;
    ctx.res.writeHead(204, {
      'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE',
      'Access-Control-Allow-Headers': ctx.req.headers['access-control-request-headers'] ?? '',
      'Access-Control-Max-Age': '600',
    });
    ctx.res.end();
    return true;
  }

  #fault(ctx) {
    const i = this.faults.findIndex((f) =>
      (!f.method || f.method === ctx.method) &&
      (f.path === undefined || f.path === ctx.path || (f.path.endsWith('*') && ctx.path.startsWith(f.path.slice(0, -1)))));
    if (i < 0) return false;
    const f = this.faults[i];
    if (f.times !== -1) {
      f.times = (f.times ?? 1) - 1;
      if (f.times <= 0) this.faults.splice(i, 1);
    }
    switch (f.action) {
      case 'before':
        // Another device's change lands just before this request is handled.
        for (const w of [].concat(f.write ?? [])) this.serverWrite(w);
        return false;
      case 'hang':
        this.hanging.add(ctx.res);
        ctx.res.on('close', () => this.hanging.delete(ctx.res));
        return true;
      case 'drop':
        ctx.res.socket?.destroy();
        return true;
      case 'html':
        this.send(ctx, f.status ?? 502, 'text/html; charset=utf-8', '<html><body><h1>Bad Gateway</h1></body></html>');
        return true;
      // A reply that starts and then stops sending: `body` (as for respond), then `filler` more
      // bytes of "x", and then nothing, with the connection held open.
      case 'stall': {
        const body = typeof f.body === 'string' ? f.body : f.body === undefined ? '' : JSON.stringify(f.body);
        ctx.res.writeHead(f.status ?? 200, { 'Content-Type': f.contentType ?? 'application/json', ...f.headers });
        ctx.res.write(body);
        for (let left = f.filler ?? 0; left > 0; left -= 65536) ctx.res.write(Buffer.alloc(Math.min(left, 65536), 'x'));
        this.hanging.add(ctx.res);
        ctx.res.on('close', () => this.hanging.delete(ctx.res));
        return true;
      }
      case 'respond':
      default: {
        let body = typeof f.body === 'string' ? f.body : JSON.stringify(f.body ?? null);
        // A server that answers anew every time (a fresh cursor per page, say).
        if (f.numbered) {
          f.answered = (f.answered ?? 0) + 1;
          body = body.replaceAll('{n}', String(f.answered));
        }
        this.send(ctx, f.status ?? 500, f.contentType ?? 'application/json', body, f.headers);
        return true;
      }
    }
  }

  send(ctx, status, contentType, body, headers = {}) {
    const h = { ...headers };
    if (contentType) h['Content-Type'] = contentType;
    ctx.res.writeHead(status, h);
    ctx.res.end(body);
  }

  json(ctx, status, value) {
    this.send(ctx, status, 'application/json', JSON.stringify(value));
  }

  // A success without a body.
  noContent(ctx) {
    ctx.res.writeHead(204);
    ctx.res.end();
  }

  problem(ctx, status, code, title, detail) {
    const body = { type: PROBLEM_TYPE, title, status, request_id: ctx.requestId, instance: ctx.path };
    if (code) body.code = code;
    if (detail) body.detail = detail;
    this.send(ctx, status, 'application/problem+json', JSON.stringify(body));
  }

  body(ctx) {
    const type = ctx.req.headers['content-type'] ?? '';
    if (!type.includes('application/json')) {
      this.problem(ctx, 415, 'unsupported_media_type', 'Unsupported Media Type', 'Send application/json.');
      return undefined;
    }
    try {
      const v = JSON.parse(ctx.raw.toString('utf8'));
      if (v === null || typeof v !== 'object' || Array.isArray(v)) throw new Error('not an object');
      return v;
    } catch {
      this.problem(ctx, 400, 'invalid_json', 'Bad Request', 'The body is not a JSON object.');
      return undefined;
    }
  }

  // The user behind a bearer token text, or undefined.
  userOf(t) {
    const pat = this.state.pats.find((p) => p.token === t);
    if (pat) return this.state.users.find((u) => u.id === pat.user_id) ?? this.state.users[0] ?? { id: pat.user_id };
    const a = this.access.get(t);
    if (!a || a.expires < Date.now() || this.devices.get(a.device_id)?.revoked) return undefined;
    return this.state.users.find((u) => u.id === a.user_id);
  }

  // The user behind the bearer token, or undefined after a 401 answer.
  auth(ctx) {
    const h = ctx.req.headers.authorization ?? '';
    const m = /^Bearer (.+)$/.exec(h);
    if (!m) {
      this.problem(ctx, 401, 'unauthorized', 'Unauthorized', 'Sign in first.');
      return undefined;
    }
    const t = m[1];
    const pat = this.state.pats.find((p) => p.token === t);
    if (pat) return this.state.users.find((u) => u.id === pat.user_id) ?? this.state.users[0] ?? { id: pat.user_id };
    const a = this.access.get(t);
    if (!a || a.expires < Date.now() || this.devices.get(a.device_id)?.revoked) {
      this.problem(ctx, 401, 'token_expired', 'Unauthorized', 'The access token is not valid.');
      return undefined;
    }
    return this.state.users.find((u) => u.id === a.user_id);
  }

  issue(user, deviceId) {
    const access = token('at_');
    const refresh = token('rt_');
    this.access.set(access, { user_id: user.id, device_id: deviceId, expires: Date.now() + this.state.access_ttl * 1000 });
    const d = this.devices.get(deviceId);
    if (d.refresh) d.used.add(d.refresh);
    d.refresh = refresh;
    return {
      access_token: access,
      device_id: deviceId,
      expires_in: this.state.access_ttl,
      refresh_expires_in: this.state.refresh_ttl,
      refresh_token: refresh,
      token_type: 'Bearer',
      user: {
        created_at: user.created_at,
        email: user.email,
        email_verified: true,
        id: user.id,
        name: user.name,
        two_factor_enabled: !!user.mfa_code,
      },
    };
  }

  // The web build never sees its refresh token: it travels in an HttpOnly cookie, as the product
  // server does for browsers that say they are the web client.
  isWebClient(ctx) {
    return ctx.req.headers['x-korvel-client'] === 'web';
  }

  cookie(ctx, name) {
    for (const part of (ctx.req.headers.cookie ?? '').split(';')) {
      const i = part.indexOf('=');
      if (i > 0 && part.slice(0, i).trim() === name) return decodeURIComponent(part.slice(i + 1).trim());
    }
    return undefined;
  }

  tokenReply(ctx, user, deviceId, status = 200) {
    const reply = this.issue(user, deviceId);
    if (this.isWebClient(ctx)) {
      ctx.res.setHeader('Set-Cookie', `${REFRESH_COOKIE}=${reply.refresh_token}; Path=/v1/auth; HttpOnly; SameSite=Strict`);
      reply.refresh_token = '';
    }
    this.json(ctx, status, reply);
  }

  // The signed-in user and device behind the request's access token, or undefined (no answer sent).
  accessOf(ctx) {
    const m = /^Bearer (.+)$/.exec(ctx.req.headers.authorization ?? '');
    return m ? this.access.get(m[1]) : undefined;
  }

  newDevice(user, device) {
    const id = randomUUID();
    this.devices.set(id, { user_id: user.id, refresh: null, used: new Set(), revoked: false,
      name: device?.name ?? '', platform: device?.platform ?? '' });
    return id;
  }

  // ----- the API -----

  // The first matching route of an area module wins; a handler gets (server, ctx, ...captures).
  async #moduleRoute(ctx, table) {
    for (const mod of modules) {
      for (const [method, pattern, handler] of mod[table] ?? []) {
        if (method !== ctx.method) continue;
        if (typeof pattern === 'string') {
          if (pattern === ctx.path) { await handler(this, ctx); return true; }
          continue;
        }
        const m = pattern.exec(ctx.path);
        if (m) { await handler(this, ctx, ...m.slice(1).map((x) => (x === undefined ? x : decodeURIComponent(x)))); return true; }
      }
    }
    return false;
  }

  async #route(ctx) {
    const { method, path } = ctx;
    if (await this.#moduleRoute(ctx, 'routes')) return;
    if (method === 'POST' && path === '/v1/auth/logout') return this.#logout(ctx);
    if (method === 'POST' && path === '/v1/auth/refresh') return this.#refresh(ctx);
    if (method === 'GET' && path === '/v1/vaults') return this.#listVaults(ctx);
    const m = /^\/v1\/vaults\/([^/]+)\/(.+)$/.exec(path);
    if (m) return this.#syncRoute(ctx, decodeURIComponent(m[1]), m[2]);
    this.problem(ctx, 404, 'not_found', 'Not Found', `No route for ${method} ${path}.`);
  }

  #refresh(ctx) {
    const b = this.body(ctx);
    if (!b) return;
    const t = b.refresh_token || (this.isWebClient(ctx) ? this.cookie(ctx, REFRESH_COOKIE) ?? '' : '');
    for (const [id, d] of this.devices) {
      if (d.refresh === t && !d.revoked) {
        const user = this.state.users.find((u) => u.id === d.user_id);
        return this.tokenReply(ctx, user, id);
      }
      if (d.used.has(t)) {
        // A rotated-out token used again means it leaked: end the whole sign-in.
        d.revoked = true;
        return this.problem(ctx, 401, 'refresh_token_reused', 'Unauthorized', 'This sign-in has ended.');
      }
      if (d.refresh === t && d.revoked) break;
    }
    this.problem(ctx, 401, 'invalid_refresh_token', 'Unauthorized', 'Sign in again.');
  }

  #logout(ctx) {
    const user = this.auth(ctx);
    if (!user) return;
    const a = this.accessOf(ctx);
    const d = a && this.devices.get(a.device_id);
    if (d) d.revoked = true;
    if (this.isWebClient(ctx)) ctx.res.setHeader('Set-Cookie', `${REFRESH_COOKIE}=; Path=/v1/auth; HttpOnly; SameSite=Strict; Max-Age=0`);
    ctx.res.writeHead(204);
    ctx.res.end();
  }

  #listVaults(ctx) {
    const user = this.auth(ctx);
    if (!user) return;
    const q = ctx.url.searchParams;
    const trash = q.get('trash') === 'true';
    let limit = this.state.page_size;
    if (q.has('limit')) {
      limit = Number(q.get('limit'));
      if (!Number.isInteger(limit) || limit < 1 || limit > 1000) {
        return this.problem(ctx, 400, 'invalid_limit', 'Bad Request', 'limit must be 1 to 1000.');
      }
    }
    let start = 0;
    if (q.has('cursor')) {
      const m = /^c(\d+)$/.exec(q.get('cursor'));
      if (!m) return this.problem(ctx, 400, 'invalid_cursor', 'Bad Request', 'Unknown cursor.');
      start = Number(m[1]);
    }
    const all = this.state.vaults.filter((v) => (!v.owner_id || v.owner_id === user.id) && (!!v.deleted_at === trash));
    const items = all.slice(start, start + limit).map((v) => {
      const out = { created_at: v.created_at, id: v.id, name: v.name, updated_at: v.updated_at };
      if (v.deleted_at) out.deleted_at = v.deleted_at;
      if (v.workspace_id) out.workspace_id = v.workspace_id;
      return out;
    });
    const body = { items };
    if (start + limit < all.length) body.next_cursor = 'c' + (start + limit);
    this.json(ctx, 200, body);
  }


  // ----- sync API -----

  visibleVault(user, id) {
    return this.state.vaults.find((v) => v.id === id && !v.deleted_at && (!v.owner_id || v.owner_id === user.id));
  }

  async #syncRoute(ctx, vaultId, rest) {
    const user = this.auth(ctx);
    if (!user) return;
    if (!this.visibleVault(user, vaultId)) return this.problem(ctx, 404, 'not_found', 'Not Found', 'No such vault.');
    const vd = this.vaultData(vaultId);
    const { method } = ctx;
    const q = ctx.url.searchParams;
    let m;
    if (method === 'GET' && rest === 'changes') return this.#changes(ctx, vd, q);
    if (method === 'GET' && rest === 'tree') return this.#tree(ctx, vd, q);
    if (method === 'POST' && rest === 'blobs/check') {
      const b = this.body(ctx);
      if (!b) return;
      if (!Array.isArray(b.hashes) || b.hashes.length > 1000) {
        return this.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'hashes: at most 1000.');
      }
      return this.json(ctx, 200, { missing: b.hashes.filter((h) => !vd.blobs.has(h)) });
    }
    if ((m = /^blobs\/([0-9a-f]{64})$/.exec(rest))) {
      const hash = m[1];
      if (method === 'PUT') {
        if (sha256(ctx.raw) !== hash) {
          return this.problem(ctx, 422, 'hash_mismatch', 'Unprocessable Entity', 'The body does not hash to the path.');
        }
        vd.blobs.set(hash, Buffer.from(ctx.raw));
        ctx.res.writeHead(204);
        return ctx.res.end();
      }
      if (method === 'GET') {
        const blob = vd.blobs.get(hash);
        if (!blob) return this.problem(ctx, 404, 'not_found', 'Not Found', 'No such blob.');
        return this.send(ctx, 200, 'application/octet-stream', blob);
      }
    }
    if (method === 'POST' && rest === 'uploads') {
      const b = this.body(ctx);
      if (!b) return;
      if (typeof b.hash !== 'string' || !/^[0-9a-f]{64}$/.test(b.hash) || !Number.isInteger(b.size) || b.size < 0) {
        return this.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'hash and size are required.');
      }
      const id = 'up_' + randomBytes(8).toString('hex');
      vd.uploads.set(id, { hash: b.hash, size: b.size, chunks: [], received: 0 });
      return this.json(ctx, 201, { hash: b.hash, received: 0, size: b.size, upload_id: id });
    }
    if ((m = /^uploads\/([^/]+)(\/finish)?$/.exec(rest))) {
      const up = vd.uploads.get(decodeURIComponent(m[1]));
      if (!up) return this.problem(ctx, 404, 'not_found', 'Not Found', 'No such upload.');
      if (method === 'PATCH' && !m[2]) {
        const offset = Number(ctx.req.headers['upload-offset']);
        if (offset !== up.received) {
          return this.problem(ctx, 409, 'offset_mismatch', 'Conflict', `The upload has ${up.received} bytes.`);
        }
        if (up.received + ctx.raw.length > up.size) {
          return this.problem(ctx, 422, 'too_large', 'Unprocessable Entity', 'More bytes than announced.');
        }
        up.chunks.push(Buffer.from(ctx.raw));
        up.received += ctx.raw.length;
        return this.json(ctx, 200, { hash: up.hash, received: up.received, size: up.size, upload_id: m[1] });
      }
      if (method === 'POST' && m[2]) {
        const all = Buffer.concat(up.chunks);
        if (all.length !== up.size || sha256(all) !== up.hash) {
          return this.problem(ctx, 422, 'hash_mismatch', 'Unprocessable Entity', 'The upload does not match its hash.');
        }
        vd.blobs.set(up.hash, all);
        vd.uploads.delete(m[1]);
        ctx.res.writeHead(204);
        return ctx.res.end();
      }
    }
    if (method === 'POST' && rest === 'commit') return this.#commit(ctx, vd, user);
    this.problem(ctx, 404, 'not_found', 'Not Found', `No route for ${method} ${ctx.path}.`);
  }

  limit(ctx, q) {
    if (!q.has('limit')) return 1000;
    const limit = Number(q.get('limit'));
    if (!Number.isInteger(limit) || limit < 1 || limit > 1000) {
      this.problem(ctx, 400, 'invalid_limit', 'Bad Request', 'limit must be 1 to 1000.');
      return undefined;
    }
    return limit;
  }

  #changes(ctx, vd, q) {
    const limit = this.limit(ctx, q);
    if (limit === undefined) return;
    const since = Number(q.get('since') ?? '0');
    if (!Number.isInteger(since) || since < 0) return this.problem(ctx, 400, 'invalid_cursor', 'Bad Request', 'since must be a sequence number.');
    if (since < vd.floor) {
      return this.problem(ctx, 410, 'cursor_expired', 'Gone', 'The change feed no longer reaches back that far; read the tree.');
    }
    const after = vd.changes.filter((c) => c.seq > since);
    const page = after.slice(0, limit);
    this.json(ctx, 200, { changes: page, has_more: after.length > limit, head_seq: vd.seq });
  }

  #tree(ctx, vd, q) {
    const limit = this.limit(ctx, q);
    if (limit === undefined) return;
    const at = q.has('at') ? Number(q.get('at')) : vd.seq;
    if (!Number.isInteger(at) || at < 0 || at > vd.seq) return this.problem(ctx, 400, 'invalid_at', 'Bad Request', 'at is not a known sequence number.');
    let start = 0;
    if (q.has('cursor')) {
      const m = /^t(\d+)$/.exec(q.get('cursor'));
      if (!m) return this.problem(ctx, 400, 'invalid_cursor', 'Bad Request', 'Unknown cursor.');
      start = Number(m[1]);
    }
    const files = vd.treeAt(at);
    const body = { files: files.slice(start, start + limit), head_seq: at };
    if (start + limit < files.length) body.next_cursor = 't' + (start + limit);
    this.json(ctx, 200, body);
  }

  #commit(ctx, vd, user) {
    const key = ctx.req.headers['idempotency-key'];
    if (key && vd.idempotent.has(key)) {
      const r = vd.idempotent.get(key);
      return this.send(ctx, r.status, r.type, r.body, { 'Idempotent-Replayed': 'true' });
    }
    const b = this.body(ctx);
    if (!b) return;
    const bad = checkOps(b.ops, vd.blobs);
    if (bad) return this.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', bad);
    const out = vd.commit(b.ops, { authorId: user.id, deviceId: b.device_id });
    let status, type, body;
    if (out.conflicts) {
      status = 409;
      type = 'application/problem+json';
      body = JSON.stringify({ type: PROBLEM_TYPE, title: 'Conflict', status, code: 'commit_conflict',
        detail: 'Some operations are based on old versions.', conflicts: out.conflicts, request_id: ctx.requestId });
    } else {
      status = 200;
      type = 'application/json';
      body = JSON.stringify(out);
      this.pushHead(vd);
    }
    if (key) vd.idempotent.set(key, { status, type, body });
    this.send(ctx, status, type, body);
  }

  // A change made by "another device" straight into a vault: {vault_id, path, content?|base64?,
  // delete?, new_path?}. Gives the commit outcome.
  serverWrite(w) {
    const vd = this.vaultData(w.vault_id);
    const user = this.state.users[0] ?? { id: randomUUID() };
    const key = (p) => p.normalize('NFC').toLowerCase();
    let id;
    for (const [fid, f] of vd.files) {
      const v = f.versions[f.versions.length - 1];
      if (!v.deleted && key(v.path) === key(w.path)) id = fid;
    }
    let op;
    if (w.delete) {
      if (!id) throw new Error(`no file ${w.path}`);
      op = { type: 'delete', file_id: id, base_version_id: vd.current(id).version_id };
    } else if (w.new_path) {
      if (!id) throw new Error(`no file ${w.path}`);
      op = { type: 'rename', file_id: id, base_version_id: vd.current(id).version_id, new_path: w.new_path };
    } else {
      const buf = w.base64 !== undefined ? Buffer.from(w.base64, 'base64') : Buffer.from(w.content ?? '', 'utf8');
      const hash = sha256(buf);
      vd.blobs.set(hash, buf);
      op = id ? { type: 'put', file_id: id, base_version_id: vd.current(id).version_id, blob_hash: hash, size: buf.length }
        : { type: 'put', path: w.path, blob_hash: hash, size: buf.length };
    }
    const out = vd.commit([op], { authorId: user.id, deviceId: w.device_id });
    if (!out.conflicts) this.pushHead(vd);
    return out;
  }

  // ----- realtime websocket -----

  #upgrade(req, socket, head) {
    const url = new URL(req.url, 'http://localhost');
    for (const mod of modules) {
      const hook = mod.upgrade?.[url.pathname];
      if (hook) return hook(this, req, socket, head);
    }
    if (url.pathname !== '/v1/realtime' || this.realtime.refuse) {
      socket.end('HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const conn = WebSocketConn.accept(req, socket, head);
    if (!conn) return;
    this.realtime.connections++;
    const s = { conn, user: undefined, vaults: new Set() };
    this.sockets.add(s);
    conn.on('close', () => this.sockets.delete(s));
    conn.on('message', (text) => {
      let msg;
      try { msg = JSON.parse(text); } catch { return conn.destroy(); }
      if (msg?.type === 'auth') {
        const user = this.userOf(msg.access_token);
        if (!user) {
          conn.send(JSON.stringify({ type: 'error', code: 'unauthorized' }));
          return conn.close(4001);
        }
        // The first accepted auth of a connection is answered with "ready"; renewals are silent.
        if (!s.user) conn.send(JSON.stringify({ type: 'ready' }));
        s.user = user;
        this.realtime.auths++;
      } else if (msg?.type === 'subscribe') {
        if (!s.user) return conn.destroy();
        for (const id of msg.vault_ids ?? []) {
          if (this.visibleVault(s.user, id)) s.vaults.add(id);
        }
        this.realtime.subscribes.push(msg.vault_ids ?? []);
      } else if (msg?.type === 'pong') {
        this.realtime.pongs++;
      }
    });
  }

  pushHead(vd) {
    for (const s of this.sockets) {
      if (s.vaults.has(vd.id)) s.conn.send(JSON.stringify({ type: 'head', vault_id: vd.id, head_seq: vd.seq }));
    }
    for (const mod of modules) mod.committed?.(this, vd);
  }

  // ----- control API for tests -----

  #control(ctx) {
    const { method, path } = ctx;
    const parse = () => (ctx.raw.length ? JSON.parse(ctx.raw.toString('utf8')) : {});
    if (method === 'POST' && path === '/_test/state') {
      this.reset(parse());
      return this.json(ctx, 200, { ok: true });
    }
    if (method === 'GET' && path === '/_test/state') {
      const devices = [...this.devices].map(([id, d]) => ({ id, user_id: d.user_id, refresh_token: d.refresh,
        revoked: d.revoked, name: d.name, platform: d.platform }));
      return this.json(ctx, 200, { ...this.state, devices });
    }
    if (method === 'GET' && path === '/_test/requests') return this.json(ctx, 200, this.log);
    if (method === 'DELETE' && path === '/_test/requests') {
      this.log = [];
      return this.json(ctx, 200, { ok: true });
    }
    if (method === 'POST' && path === '/_test/faults') {
      const f = parse();
      for (const one of Array.isArray(f) ? f : [f]) this.faults.push(one);
      return this.json(ctx, 200, { ok: true });
    }
    if (method === 'DELETE' && path === '/_test/faults') {
      this.faults = [];
      return this.json(ctx, 200, { ok: true });
    }
    let m;
    if ((m = /^\/_test\/vaults\/([^/]+)(\/.*)?$/.exec(path))) {
      const vd = this.vaultData(m[1]);
      const sub = m[2] ?? '';
      if (method === 'GET' && sub === '') {
        const files = [...vd.files.keys()].map((id) => {
          const v = vd.current(id);
          return { file_id: id, path: v.path, hash: v.blob_hash, deleted: v.deleted, version_id: v.version_id,
            versions: vd.files.get(id).versions.length };
        });
        return this.json(ctx, 200, { head_seq: vd.seq, floor: vd.floor, files, blobs: [...vd.blobs.keys()],
          changes: vd.changes.length });
      }
      if (method === 'GET' && sub.startsWith('/blobs/')) {
        const blob = vd.blobs.get(sub.slice(7));
        if (!blob) return this.json(ctx, 404, { error: 'no blob' });
        return this.send(ctx, 200, 'application/octet-stream', blob);
      }
      if (method === 'POST' && sub === '/write') {
        const outs = [];
        const body = parse();
        for (const w of [].concat(body)) outs.push(this.serverWrite({ vault_id: m[1], ...w }));
        return this.json(ctx, 200, outs);
      }
      if (method === 'POST' && sub === '/compact') {
        const body = parse();
        vd.compact(body.through ?? vd.seq);
        return this.json(ctx, 200, { ok: true, floor: vd.floor });
      }
    }
    if (method === 'GET' && path === '/_test/realtime') {
      return this.json(ctx, 200, { ...this.realtime, open: this.sockets.size,
        subscribed: [...this.sockets].filter((x) => x.vaults.size > 0).length });
    }
    if (method === 'POST' && path === '/_test/realtime') {
      const body = parse();
      if (body.refuse !== undefined) this.realtime.refuse = !!body.refuse;
      if (body.drop) for (const x of [...this.sockets]) x.conn.destroy();
      if (body.ping) for (const x of this.sockets) x.conn.send(JSON.stringify({ type: 'ping', at: Date.now() }));
      if (body.send) for (const x of this.sockets) x.conn.send(typeof body.send === 'string' ? body.send : JSON.stringify(body.send));
      return this.json(ctx, 200, { ok: true });
    }
    this.json(ctx, 404, { error: 'unknown control path' });
  }
}
