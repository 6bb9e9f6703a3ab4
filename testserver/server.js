// A test double of the product's server: the HTTP API under /v1 as the companion and the web
// interface call it, plus a control API under /_test for the tests (state, request log, faults).
// Never shipped; it binds to the loopback interface only.
import http from 'node:http';
import { randomUUID, randomBytes } from 'node:crypto';

const PROBLEM_TYPE = 'about:blank';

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
    this.hanging = new Set();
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
    this.mfa = new Map();      // mfa token -> {user_id, device}
    this.log = [];
    this.faults = [];
    this.seq = 0;
  }

  listen(port = 0, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, () => resolve(this.server.address().port));
    });
  }

  close() {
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

    if (ctx.path.startsWith('/_test/')) return this.#control(ctx);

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
      this.#problem(ctx, 500, 'internal', 'Internal Server Error', String(err?.message ?? err));
    }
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
      case 'hang':
        this.hanging.add(ctx.res);
        ctx.res.on('close', () => this.hanging.delete(ctx.res));
        return true;
      case 'drop':
        ctx.res.socket?.destroy();
        return true;
      case 'html':
        this.#send(ctx, f.status ?? 502, 'text/html; charset=utf-8', '<html><body><h1>Bad Gateway</h1></body></html>');
        return true;
      case 'respond':
      default: {
        const body = typeof f.body === 'string' ? f.body : JSON.stringify(f.body ?? null);
        this.#send(ctx, f.status ?? 500, f.contentType ?? 'application/json', body, f.headers);
        return true;
      }
    }
  }

  #send(ctx, status, contentType, body, headers = {}) {
    const h = { ...headers };
    if (contentType) h['Content-Type'] = contentType;
    ctx.res.writeHead(status, h);
    ctx.res.end(body);
  }

  #json(ctx, status, value) {
    this.#send(ctx, status, 'application/json', JSON.stringify(value));
  }

  #problem(ctx, status, code, title, detail) {
    const body = { type: PROBLEM_TYPE, title, status, request_id: ctx.requestId, instance: ctx.path };
    if (code) body.code = code;
    if (detail) body.detail = detail;
    this.#send(ctx, status, 'application/problem+json', JSON.stringify(body));
  }

  #body(ctx) {
    const type = ctx.req.headers['content-type'] ?? '';
    if (!type.includes('application/json')) {
      this.#problem(ctx, 415, 'unsupported_media_type', 'Unsupported Media Type', 'Send application/json.');
      return undefined;
    }
    try {
      const v = JSON.parse(ctx.raw.toString('utf8'));
      if (v === null || typeof v !== 'object' || Array.isArray(v)) throw new Error('not an object');
      return v;
    } catch {
      this.#problem(ctx, 400, 'invalid_json', 'Bad Request', 'The body is not a JSON object.');
      return undefined;
    }
  }

  // The user behind the bearer token, or undefined after a 401 answer.
  #auth(ctx) {
    const h = ctx.req.headers.authorization ?? '';
    const m = /^Bearer (.+)$/.exec(h);
    if (!m) {
      this.#problem(ctx, 401, 'unauthorized', 'Unauthorized', 'Sign in first.');
      return undefined;
    }
    const t = m[1];
    const pat = this.state.pats.find((p) => p.token === t);
    if (pat) return this.state.users.find((u) => u.id === pat.user_id) ?? this.state.users[0] ?? { id: pat.user_id };
    const a = this.access.get(t);
    if (!a || a.expires < Date.now() || this.devices.get(a.device_id)?.revoked) {
      this.#problem(ctx, 401, 'token_expired', 'Unauthorized', 'The access token is not valid.');
      return undefined;
    }
    return this.state.users.find((u) => u.id === a.user_id);
  }

  #issue(user, deviceId) {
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

  #newDevice(user, device) {
    const id = randomUUID();
    this.devices.set(id, { user_id: user.id, refresh: null, used: new Set(), revoked: false,
      name: device?.name ?? '', platform: device?.platform ?? '' });
    return id;
  }

  // ----- the API -----

  async #route(ctx) {
    const { method, path } = ctx;
    if (method === 'POST' && path === '/v1/auth/login') return this.#login(ctx);
    if (method === 'POST' && path === '/v1/auth/login/2fa') return this.#secondFactor(ctx);
    if (method === 'POST' && path === '/v1/auth/refresh') return this.#refresh(ctx);
    if (method === 'GET' && path === '/v1/vaults') return this.#listVaults(ctx);
    this.#problem(ctx, 404, 'not_found', 'Not Found', `No route for ${method} ${path}.`);
  }

  #login(ctx) {
    const b = this.#body(ctx);
    if (!b) return;
    if (typeof b.email !== 'string' || !b.device || typeof b.device.platform !== 'string') {
      return this.#problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'email and device.platform are required.');
    }
    const user = this.state.users.find((u) => u.email.toLowerCase() === b.email.toLowerCase());
    if (!user || user.password !== b.password) {
      return this.#problem(ctx, 401, 'invalid_credentials', 'Unauthorized', 'Wrong email or password.');
    }
    if (user.mfa_code) {
      const mfa = token('mfa_');
      this.mfa.set(mfa, { user_id: user.id, device: b.device });
      return this.#json(ctx, 202, { expires_in: 300, methods: ['totp'], mfa_token: mfa });
    }
    const id = this.#newDevice(user, b.device);
    this.#json(ctx, 200, this.#issue(user, id));
  }

  #secondFactor(ctx) {
    const b = this.#body(ctx);
    if (!b) return;
    const pending = this.mfa.get(b.mfa_token);
    if (!pending) return this.#problem(ctx, 401, 'mfa_token_invalid', 'Unauthorized', 'Sign in again.');
    const user = this.state.users.find((u) => u.id === pending.user_id);
    if (b.code !== user.mfa_code) {
      return this.#problem(ctx, 401, 'invalid_code', 'Unauthorized', 'That code is not right.');
    }
    this.mfa.delete(b.mfa_token);
    const id = this.#newDevice(user, pending.device);
    this.#json(ctx, 200, this.#issue(user, id));
  }

  #refresh(ctx) {
    const b = this.#body(ctx);
    if (!b) return;
    const t = b.refresh_token;
    for (const [id, d] of this.devices) {
      if (d.refresh === t && !d.revoked) {
        const user = this.state.users.find((u) => u.id === d.user_id);
        return this.#json(ctx, 200, this.#issue(user, id));
      }
      if (d.used.has(t)) {
        // A rotated-out token used again means it leaked: end the whole sign-in.
        d.revoked = true;
        return this.#problem(ctx, 401, 'refresh_token_reused', 'Unauthorized', 'This sign-in has ended.');
      }
      if (d.refresh === t && d.revoked) break;
    }
    this.#problem(ctx, 401, 'invalid_refresh_token', 'Unauthorized', 'Sign in again.');
  }

  #listVaults(ctx) {
    const user = this.#auth(ctx);
    if (!user) return;
    const q = ctx.url.searchParams;
    const trash = q.get('trash') === 'true';
    let limit = this.state.page_size;
    if (q.has('limit')) {
      limit = Number(q.get('limit'));
      if (!Number.isInteger(limit) || limit < 1 || limit > 1000) {
        return this.#problem(ctx, 400, 'invalid_limit', 'Bad Request', 'limit must be 1 to 1000.');
      }
    }
    let start = 0;
    if (q.has('cursor')) {
      const m = /^c(\d+)$/.exec(q.get('cursor'));
      if (!m) return this.#problem(ctx, 400, 'invalid_cursor', 'Bad Request', 'Unknown cursor.');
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
    this.#json(ctx, 200, body);
  }

  // ----- control API for tests -----

  #control(ctx) {
    const { method, path } = ctx;
    const parse = () => (ctx.raw.length ? JSON.parse(ctx.raw.toString('utf8')) : {});
    if (method === 'POST' && path === '/_test/state') {
      this.reset(parse());
      return this.#json(ctx, 200, { ok: true });
    }
    if (method === 'GET' && path === '/_test/state') {
      const devices = [...this.devices].map(([id, d]) => ({ id, user_id: d.user_id, refresh_token: d.refresh,
        revoked: d.revoked, name: d.name, platform: d.platform }));
      return this.#json(ctx, 200, { ...this.state, devices });
    }
    if (method === 'GET' && path === '/_test/requests') return this.#json(ctx, 200, this.log);
    if (method === 'DELETE' && path === '/_test/requests') {
      this.log = [];
      return this.#json(ctx, 200, { ok: true });
    }
    if (method === 'POST' && path === '/_test/faults') {
      const f = parse();
      for (const one of Array.isArray(f) ? f : [f]) this.faults.push(one);
      return this.#json(ctx, 200, { ok: true });
    }
    if (method === 'DELETE' && path === '/_test/faults') {
      this.faults = [];
      return this.#json(ctx, 200, { ok: true });
    }
    this.#json(ctx, 404, { error: 'unknown control path' });
  }
}
