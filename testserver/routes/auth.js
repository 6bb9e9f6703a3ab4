// Signing in and account entry: password sign-in with a second factor (authenticator code or recovery
// code), provider sign-in with test ID tokens of the server's own making, single sign-on through a test
// identity provider, the desktop program's hand-off (PKCE S256), sign-up, e-mail confirmation, password
// reset and step-up confirmation. Mails are not sent: they land in an outbox that tests read.
import { createHash, createHmac, randomBytes, randomUUID, timingSafeEqual } from 'node:crypto';

const STEP_UP_MS = 5 * 60_000;
const ID_TOKEN_PREFIX = 'testidt.';
export const MIN_PASSWORD = 10;

const random = (prefix, bytes = 18) => prefix + randomBytes(bytes).toString('base64url');
const sha256hex = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const sha256url = (text) => createHash('sha256').update(text, 'utf8').digest('base64url');
const domainOf = (email) => String(email).split('@').pop().toLowerCase();

function sameText(a, b) {
  const x = Buffer.from(String(a)), y = Buffer.from(String(b));
  return x.length === y.length && x.length > 0 && timingSafeEqual(x, y);
}

function findUser(server, email) {
  if (typeof email !== 'string') return undefined;
  return server.state.users.find((u) => u.email.toLowerCase() === email.trim().toLowerCase());
}

function addUser(server, fields) {
  const user = { id: randomUUID(), created_at: new Date().toISOString(), email_verified: true, ...fields };
  user.name ??= '';
  server.state.users.push(user);
  return user;
}

function mail(area, to, kind, token) {
  area.outbox.push({ to, kind, token, sent_at: new Date().toISOString() });
}

export function weakPassword(server, ctx, field = 'password') {
  server.send(ctx, 422, 'application/problem+json', JSON.stringify({
    type: 'about:blank', title: 'Unprocessable Entity', status: 422, code: 'weak_password',
    detail: 'This password is too easy to guess.',
    errors: [{ field, detail: `Use at least ${MIN_PASSWORD} characters.` }],
  }));
}

export function fieldProblem(server, ctx, status, code, detail, field) {
  server.send(ctx, status, 'application/problem+json', JSON.stringify({
    type: 'about:blank', title: status === 409 ? 'Conflict' : 'Unprocessable Entity', status, code, detail,
    errors: [{ field, detail }],
  }));
}

function ssoEntry(server, email) {
  return (server.state.sso ?? []).find((s) => s.domain.toLowerCase() === domainOf(email));
}

// A sign-in that passed its first step: a challenge when the account has a second factor, else tokens.
function signIn(server, ctx, user, device) {
  if (user.mfa_code) {
    const mfa = random('mfa_');
    server.areas.auth.mfa.set(mfa, { user_id: user.id, device });
    const methods = ['totp'];
    if ((user.recovery_codes ?? []).length > 0) methods.push('recovery_code');
    return server.json(ctx, 202, { expires_in: 300, methods, mfa_token: mfa });
  }
  server.tokenReply(ctx, user, server.newDevice(user, device));
}

function checkDevice(server, ctx, b) {
  if (!b.device || typeof b.device.platform !== 'string') {
    server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'device.platform is required.');
    return false;
  }
  return true;
}

// ----- test ID tokens: "testidt." + base64url(claims) + "." + HMAC of that, keyed per server. The
// claims are {provider, email, name?, nonce}, where nonce is what the page handed the provider: the
// SHA-256 (hex) of its raw nonce. -----

export function mintIdToken(area, claims) {
  const body = Buffer.from(JSON.stringify({ exp: Date.now() + 600_000, ...claims })).toString('base64url');
  const mac = createHmac('sha256', area.idKey).update(body).digest('base64url');
  return `${ID_TOKEN_PREFIX}${body}.${mac}`;
}

function readIdToken(area, token) {
  if (typeof token !== 'string' || !token.startsWith(ID_TOKEN_PREFIX)) return undefined;
  const [body, mac] = token.slice(ID_TOKEN_PREFIX.length).split('.');
  if (!body || !mac || !sameText(mac, createHmac('sha256', area.idKey).update(body).digest('base64url'))) return undefined;
  try {
    const claims = JSON.parse(Buffer.from(body, 'base64url').toString('utf8'));
    return claims.exp > Date.now() ? claims : undefined;
  } catch {
    return undefined;
  }
}

function providerSignIn(provider) {
  return (server, ctx) => {
    const b = server.body(ctx);
    if (!b || !checkDevice(server, ctx, b)) return;
    const claims = readIdToken(server.areas.auth, b.id_token);
    // The token must carry the hash of the raw nonce the page sends, so it cannot be replayed elsewhere.
    if (!claims || claims.provider !== provider || typeof b.nonce !== 'string' || claims.nonce !== sha256hex(b.nonce)) {
      return server.problem(ctx, 401, 'invalid_token', 'Unauthorized', 'The sign-in token is not valid.');
    }
    let user = findUser(server, claims.email);
    if (!user) {
      const name = (typeof b.name === 'string' ? b.name : claims.name) ?? '';
      user = addUser(server, { email: claims.email, name, password: null });
      if (typeof b.workspace_name === 'string' && b.workspace_name.trim()) {
        server.areas.workspaces?.create?.(b.workspace_name.trim(), user);
      }
    }
    server.areas.auth.providerLogins.push({ provider, email: user.email, body: b });
    signIn(server, ctx, user, b.device);
  };
}

// ----- step-up confirmation, for areas that guard sensitive changes -----

/** True when the request's session confirmed the password recently; else answers step_up_required. */
export function requireStepUp(server, ctx) {
  const m = /^Bearer (.+)$/.exec(ctx.req.headers.authorization ?? '');
  const at = m && server.areas.auth.stepUps.get(m[1]);
  if (at && Date.now() - at < STEP_UP_MS) return true;
  server.problem(ctx, 403, 'step_up_required', 'Forbidden', 'Confirm your password to continue.');
  return false;
}

export default {
  name: 'auth',
  reset: () => ({
    mfa: new Map(),           // mfa token -> {user_id, device}
    outbox: [],               // {to, kind: "verify" | "reset", token, sent_at}
    verifyTokens: new Map(),  // token -> user id
    resetTokens: new Map(),   // token -> user id
    sso: new Map(),           // sso state -> {email, code?, handoff?}
    handoffs: new Map(),      // app hand-off code -> {user_id, challenge, expires}
    stepUps: new Map(),       // access token -> when it was confirmed
    providerLogins: [],       // {provider, email, body}
    idKey: randomBytes(32),
    mintIdToken(claims) { return mintIdToken(this, claims); },
  }),
  routes: [
    ['POST', '/v1/auth/login', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      if (typeof b.email !== 'string' || typeof b.device?.platform !== 'string') {
        return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'email and device.platform are required.');
      }
      const sso = ssoEntry(server, b.email);
      if (sso?.required) return server.problem(ctx, 403, 'sso_required', 'Forbidden', 'Your company signs in with SSO.');
      const user = findUser(server, b.email);
      if (!user || !user.password || user.password !== b.password) {
        return server.problem(ctx, 401, 'invalid_credentials', 'Unauthorized', 'Wrong email or password.');
      }
      if (user.disabled) return server.problem(ctx, 403, 'account_disabled', 'Forbidden', 'This account is disabled.');
      if (user.email_verified === false) {
        return server.problem(ctx, 403, 'email_not_verified', 'Forbidden', 'Confirm your email address first.');
      }
      signIn(server, ctx, user, b.device);
    }],

    ['POST', '/v1/auth/login/2fa', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const area = server.areas.auth;
      const pending = area.mfa.get(b.mfa_token);
      if (!pending) return server.problem(ctx, 401, 'invalid_mfa_token', 'Unauthorized', 'Sign in again.');
      const user = server.state.users.find((u) => u.id === pending.user_id);
      let right = false;
      if (typeof b.recovery_code === 'string') {
        const codes = user.recovery_codes ?? [];
        const i = codes.indexOf(b.recovery_code.trim());
        if (i >= 0) { codes.splice(i, 1); right = true; }
      } else {
        right = b.code === user.mfa_code;
      }
      if (!right) return server.problem(ctx, 401, 'invalid_code', 'Unauthorized', 'That code is not right.');
      area.mfa.delete(b.mfa_token);
      server.tokenReply(ctx, user, server.newDevice(user, pending.device));
    }],

    ['POST', '/v1/auth/oidc/google', providerSignIn('google')],
    ['POST', '/v1/auth/oidc/apple', providerSignIn('apple')],

    // Apple posts its answer as a form; the page reads it from the fragment of /auth/apple.
    ['POST', '/v1/auth/oidc/apple/return', (server, ctx) => {
      const form = new URLSearchParams(ctx.raw.toString('utf8'));
      const out = new URLSearchParams();
      for (const k of ['id_token', 'code', 'state', 'error']) if (form.get(k)) out.set(k, form.get(k));
      try {
        const name = JSON.parse(form.get('user') ?? '{}').name ?? {};
        const full = [name.firstName, name.lastName].filter(Boolean).join(' ');
        if (full) out.set('name', full);
      } catch { /* no name on later sign-ins */ }
      ctx.res.writeHead(303, { Location: `/auth/apple#${out}` });
      ctx.res.end();
    }],

    ['POST', '/v1/auth/sso/start', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const sso = typeof b.email === 'string' && b.email.includes('@') ? ssoEntry(server, b.email) : undefined;
      if (!sso) {
        return server.problem(ctx, 404, 'sso_not_configured', 'Not Found', 'Single sign-on is not set up for this email domain.');
      }
      const state = random('', 12);
      server.areas.auth.sso.set(state, { email: b.email.trim(), protocol: sso.protocol ?? 'oidc' });
      const host = ctx.req.headers.host ?? 'localhost';
      server.json(ctx, 200, { authorize_url: `http://${host}/v1/test-idp/authorize?state=${state}` });
    }],

    // The identity provider of the tests: signs in whoever started, and returns as OpenID Connect
    // (code and state) or SAML (a hand-off) would. ?deny=1 answers as a refusing provider does.
    ['GET', '/v1/test-idp/authorize', (server, ctx) => {
      const state = ctx.url.searchParams.get('state') ?? '';
      const pending = server.areas.auth.sso.get(state);
      const back = new URLSearchParams();
      if (!pending || ctx.url.searchParams.get('deny')) {
        back.set('error', 'access_denied');
        back.set('error_description', 'The user is not assigned to this application.');
      } else if (pending.protocol === 'saml') {
        pending.handoff = random('ho_');
        back.set('handoff', pending.handoff);
      } else {
        pending.code = random('idp_');
        back.set('code', pending.code);
        back.set('state', state);
      }
      ctx.res.writeHead(302, { Location: `/sso/callback?${back}` });
      ctx.res.end();
    }],

    ['POST', '/v1/auth/sso/finish', (server, ctx) => {
      const b = server.body(ctx);
      if (!b || !checkDevice(server, ctx, b)) return;
      const area = server.areas.auth;
      let found;
      for (const [state, p] of area.sso) {
        const matches = typeof b.handoff === 'string' ? p.handoff === b.handoff : state === b.state && p.code && p.code === b.code;
        if (matches) { found = [state, p]; break; }
      }
      if (!found) return server.problem(ctx, 400, 'invalid_token', 'Bad Request', 'This sign-in is no longer valid.');
      area.sso.delete(found[0]);
      const user = findUser(server, found[1].email) ?? addUser(server, { email: found[1].email, password: null });
      server.tokenReply(ctx, user, server.newDevice(user, b.device));
    }],

    ['POST', '/v1/auth/app-handoff', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      if (typeof b.code_challenge !== 'string' || !/^[A-Za-z0-9_-]{43}$/.test(b.code_challenge)) {
        return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'code_challenge must be an S256 challenge.');
      }
      const code = random('kv_ah_', 24);
      server.areas.auth.handoffs.set(code, { user_id: user.id, challenge: b.code_challenge, expires: Date.now() + 300_000 });
      server.json(ctx, 200, { code });
    }],

    ['POST', '/v1/auth/app-handoff/finish', (server, ctx) => {
      const b = server.body(ctx);
      if (!b || !checkDevice(server, ctx, b)) return;
      const area = server.areas.auth;
      const h = area.handoffs.get(b.code);
      // One try per code: a wrong verifier uses the code up, so it cannot be guessed at.
      if (h) area.handoffs.delete(b.code);
      if (!h || h.expires < Date.now() || typeof b.code_verifier !== 'string' || !sameText(sha256url(b.code_verifier), h.challenge)) {
        return server.problem(ctx, 400, 'invalid_token', 'Bad Request', 'This sign-in link is no longer valid.');
      }
      const user = server.state.users.find((u) => u.id === h.user_id);
      server.tokenReply(ctx, user, server.newDevice(user, b.device));
    }],

    ['POST', '/v1/auth/signup', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const email = typeof b.email === 'string' ? b.email.trim() : '';
      if (!/^[^@\s]+@[^@\s]+$/.test(email)) {
        return fieldProblem(server, ctx, 422, 'validation_failed', 'Enter a valid email address.', 'email');
      }
      if (typeof b.name === 'string' && b.name.length > 200) {
        return fieldProblem(server, ctx, 422, 'validation_failed', 'Use at most 200 characters.', 'name');
      }
      if (b.workspace_name !== undefined && (typeof b.workspace_name !== 'string' || !b.workspace_name.trim() || b.workspace_name.length > 100)) {
        return fieldProblem(server, ctx, 422, 'validation_failed', 'Enter a company name of at most 100 characters.', 'workspace_name');
      }
      if (typeof b.password !== 'string' || [...b.password].length < MIN_PASSWORD) return weakPassword(server, ctx);
      if (findUser(server, email)) {
        return fieldProblem(server, ctx, 409, 'email_taken', 'An account with this email already exists.', 'email');
      }
      const user = addUser(server, { email, password: b.password, name: b.name ?? '', email_verified: false });
      if (b.workspace_name) server.areas.workspaces?.create?.(b.workspace_name.trim(), user);
      const token = random('vt_');
      server.areas.auth.verifyTokens.set(token, user.id);
      mail(server.areas.auth, email, 'verify', token);
      server.json(ctx, 201, { email });
    }],

    ['POST', '/v1/auth/verify-email/resend', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const user = findUser(server, b.email);
      // The same answer whether or not there is such an unconfirmed account.
      if (user && user.email_verified === false) {
        const token = random('vt_');
        server.areas.auth.verifyTokens.set(token, user.id);
        mail(server.areas.auth, user.email, 'verify', token);
      }
      ctx.res.writeHead(202);
      ctx.res.end();
    }],

    ['POST', '/v1/auth/verify-email', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const area = server.areas.auth;
      const id = area.verifyTokens.get(b.token);
      if (!id) return server.problem(ctx, 400, 'invalid_token', 'Bad Request', 'This link is no longer valid.');
      area.verifyTokens.delete(b.token);
      server.state.users.find((u) => u.id === id).email_verified = true;
      ctx.res.writeHead(204);
      ctx.res.end();
    }],

    ['POST', '/v1/auth/password-reset', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const user = findUser(server, b.email);
      if (user) {
        const token = random('pr_');
        server.areas.auth.resetTokens.set(token, user.id);
        mail(server.areas.auth, user.email, 'reset', token);
      }
      ctx.res.writeHead(202);
      ctx.res.end();
    }],

    ['POST', '/v1/auth/password-reset/confirm', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const area = server.areas.auth;
      const id = area.resetTokens.get(b.token);
      if (!id) return server.problem(ctx, 400, 'invalid_token', 'Bad Request', 'This link is no longer valid.');
      if (typeof b.password !== 'string' || [...b.password].length < MIN_PASSWORD) return weakPassword(server, ctx);
      area.resetTokens.delete(b.token);
      const user = server.state.users.find((u) => u.id === id);
      user.password = b.password;
      // A new password signs every device out.
      for (const d of server.devices.values()) if (d.user_id === id) d.revoked = true;
      ctx.res.writeHead(204);
      ctx.res.end();
    }],

    ['POST', '/v1/auth/step-up', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      const right = !!user.password && b.password === user.password && (!user.mfa_code || b.code === user.mfa_code);
      // A wrong password and a wrong code get the same answer; 403, as the session itself is fine.
      if (!right) return server.problem(ctx, 403, 'invalid_credentials', 'Forbidden', 'Wrong password or code.');
      server.areas.auth.stepUps.set(/^Bearer (.+)$/.exec(ctx.req.headers.authorization)[1], Date.now());
      ctx.res.writeHead(204);
      ctx.res.end();
    }],
  ],
  control: [
    ['GET', '/_test/mail', (server, ctx) => server.json(ctx, 200, server.areas.auth.outbox)],
    ['POST', '/_test/id-token', (server, ctx) => {
      const claims = JSON.parse(ctx.raw.toString('utf8') || '{}');
      server.json(ctx, 200, { id_token: mintIdToken(server.areas.auth, claims) });
    }],
  ],
};
