import { after, before, beforeEach } from 'node:test';
import { TestServer } from '../server.js';

// One way for the test files to call the server: a JSON or raw body, a bearer token, the answer read
// as text and (when it is) JSON, and redirects left for the test to look at.
export function caller(baseOf, { token: defaultToken, rawType = 'application/octet-stream' } = {}) {
  return async function call(method, path, { body, raw, token = defaultToken, type, headers = {} } = {}) {
    const h = {};
    if (token) h.Authorization = `Bearer ${token}`;
    if (body !== undefined) h['Content-Type'] = type ?? 'application/json';
    if (raw !== undefined) h['Content-Type'] = type ?? rawType;
    Object.assign(h, headers);
    const payload = raw ?? (body === undefined ? undefined : JSON.stringify(body));
    const res = await fetch(baseOf() + path, { method, headers: h, body: payload, redirect: 'manual' });
    const text = await res.text();
    let json;
    try { json = JSON.parse(text); } catch { json = undefined; }
    return {
      status: res.status, json, text, headers: res.headers,
      type: res.headers.get('content-type'), id: res.headers.get('x-request-id'), location: res.headers.get('location'),
    };
  };
}

/**
 * A server for a test file: started once on a free loopback port, closed at the end, and reset to
 * `state` before each test. `onStart` receives {server, base}.
 */
export function serve(state, onStart) {
  let started;
  before(async () => {
    const server = new TestServer();
    started = { server, base: `http://127.0.0.1:${await server.listen(0)}` };
    onStart(started);
  });
  after(() => started.server.close());
  beforeEach(() => started.server.reset(structuredClone(state)));
}
