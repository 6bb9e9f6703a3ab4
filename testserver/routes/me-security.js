// The account's security: a new password, two-step verification with an authenticator app (set-up,
// confirmation, new recovery codes, turning it off) and the signed-in devices. Every change but the
// confirmation is sensitive (step-up). The test double's authenticator accepts one fixed code, the
// state key totp_code (default "123456"); once confirmed it becomes the user's mfa_code, so sign-in
// and step-up ask for it from then on. State key devices: [{id?, user_id? | email?, name, platform,
// app_version?, last_seen_at?}], devices signed in before the test (without a user: the first user's).
import { randomBytes, randomUUID } from 'node:crypto';
import { MIN_PASSWORD, requireStepUp, weakPassword } from './auth.js';

const BASE32 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
const RECOVERY_CODES = 8;

const base32 = (bytes) => [...bytes].map((b) => BASE32[b % 32]).join('');
const recoveryCode = () => {
  const hex = randomBytes(4).toString('hex');
  return `${hex.slice(0, 4)}-${hex.slice(4)}`;
};
const newRecoveryCodes = () => Array.from({ length: RECOVERY_CODES }, recoveryCode);

function seedDevices(server, state) {
  for (const d of state.devices ?? []) {
    const owner = d.user_id ?? server.state.users.find((u) => u.email === d.email)?.id ?? server.state.users[0]?.id;
    server.devices.set(d.id ?? randomUUID(), {
      user_id: owner, refresh: null, used: new Set(), revoked: false,
      name: d.name ?? '', platform: d.platform ?? 'other', app_version: d.app_version, last_seen_at: d.last_seen_at,
    });
  }
}

// The request's own device id, from its access token.
const currentDevice = (server, ctx) => server.accessOf(ctx)?.device_id;

export default {
  name: 'security',
  reset: (server, state) => {
    seedDevices(server, state);
    return {
      code: state.totp_code ?? '123456',
      setups: new Map(),  // user id -> the secret of a set-up not confirmed yet
    };
  },
  routes: [
    ['POST', '/v1/me/password', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      if (!requireStepUp(server, ctx)) return;
      const b = server.body(ctx);
      if (!b) return;
      if (typeof b.password !== 'string' || [...b.password].length < MIN_PASSWORD) return weakPassword(server, ctx);
      user.password = b.password;
      // A new password signs the other devices out; this one stays.
      const here = currentDevice(server, ctx);
      for (const [id, d] of server.devices) if (d.user_id === user.id && id !== here) d.revoked = true;
      server.noContent(ctx);
    }],
    ['POST', '/v1/me/2fa/totp', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      if (!requireStepUp(server, ctx)) return;
      const secret = base32(randomBytes(32));
      server.areas.security.setups.set(user.id, secret);
      const label = encodeURIComponent(`Korvel:${user.email}`);
      server.json(ctx, 200, { secret, otpauth_uri: `otpauth://totp/${label}?secret=${secret}&issuer=Korvel` });
    }],
    ['POST', '/v1/me/2fa/totp/confirm', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      const area = server.areas.security;
      if (!area.setups.has(user.id)) return server.problem(ctx, 409, 'no_setup', 'Conflict', 'Start the set-up first.');
      // 422, not 401: a signed-in page would take a 401 for an ended session.
      if (b.code !== area.code) return server.problem(ctx, 422, 'invalid_code', 'Unprocessable Entity', 'That code is not right.');
      area.setups.delete(user.id);
      user.mfa_code = area.code;
      user.recovery_codes = newRecoveryCodes();
      server.json(ctx, 200, { recovery_codes: user.recovery_codes });
    }],
    ['POST', '/v1/me/2fa/recovery-codes', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      if (!requireStepUp(server, ctx)) return;
      if (!user.mfa_code) return server.problem(ctx, 409, 'two_factor_off', 'Conflict', 'Two-step verification is off.');
      user.recovery_codes = newRecoveryCodes();
      server.json(ctx, 200, { recovery_codes: user.recovery_codes });
    }],
    ['DELETE', '/v1/me/2fa', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      if (!requireStepUp(server, ctx)) return;
      delete user.mfa_code;
      delete user.recovery_codes;
      server.noContent(ctx);
    }],
    ['GET', '/v1/me/devices', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const here = currentDevice(server, ctx);
      const items = [];
      for (const [id, d] of server.devices) {
        if (d.user_id !== user.id || d.revoked) continue;
        d.last_seen_at ??= new Date().toISOString();
        const item = { id, name: d.name ?? '', platform: d.platform || 'other', last_seen_at: d.last_seen_at, current: id === here };
        if (d.app_version) item.app_version = d.app_version;
        items.push(item);
      }
      server.json(ctx, 200, { items });
    }],
    ['POST', '/v1/me/devices/sign-out-others', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const here = currentDevice(server, ctx);
      for (const [id, d] of server.devices) if (d.user_id === user.id && id !== here) d.revoked = true;
      server.noContent(ctx);
    }],
    ['DELETE', /^\/v1\/me\/devices\/([^/]+)$/, (server, ctx, id) => {
      const user = server.auth(ctx);
      if (!user) return;
      const d = server.devices.get(id);
      if (!d || d.user_id !== user.id || d.revoked) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such device.');
      d.revoked = true;
      server.noContent(ctx);
    }],
  ],
};
