// The signed-in account: who it is (with the staff flag), its notifications and the notes others
// shared with it. State keys: users[].admin, notifications [{id?, user_id?, kind, created_at?, read_at?,
// ...}] (without user_id: the first user's), shared_notes [{id?, user_id?, vault_id, file_id, path,
// owner_name?, owner_email?, available?, reason?}].
import { randomUUID } from 'node:crypto';

/** The account record as GET /v1/me (and every change to the account) answers it. */
export function accountRecord(user) {
  return {
    id: user.id, email: user.email, name: user.name ?? '', avatar_url: user.avatar_url ?? null,
    email_verified: user.email_verified !== false, two_factor_enabled: !!user.mfa_code, admin: !!user.admin,
    created_at: user.created_at,
  };
}

const forUser = (list, user, server) => list.filter((x) => (x.user_id ?? server.state.users[0]?.id) === user.id);

export default {
  name: 'account',
  reset: (_server, state) => ({
    notifications: (state.notifications ?? []).map((n, i) => ({
      id: n.id ?? randomUUID(),
      created_at: n.created_at ?? new Date(Date.UTC(2024, 0, 1) + i * 60_000).toISOString(),
      read_at: n.read_at ?? null,
      ...n,
    })),
    sharedNotes: (state.shared_notes ?? []).map((s) => ({ id: s.id ?? randomUUID(), available: true, ...s })),
    reads: [],  // the ids lists of every mark-read request, in order
  }),
  routes: [
    ['GET', '/v1/me', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      server.json(ctx, 200, accountRecord(user));
    }],
    ['GET', '/v1/me/notifications', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const items = forUser(server.areas.account.notifications, user, server)
        .sort((a, b) => b.created_at.localeCompare(a.created_at))
        .map(({ user_id: _owner, ...n }) => n);
      server.json(ctx, 200, { items, unread: items.filter((n) => !n.read_at).length });
    }],
    ['POST', '/v1/me/notifications/read', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      if (!Array.isArray(b.ids)) return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'ids must be a list.');
      const area = server.areas.account;
      area.reads.push(b.ids);
      const now = new Date().toISOString();
      // An empty list means all of them.
      for (const n of forUser(area.notifications, user, server)) {
        if (!n.read_at && (b.ids.length === 0 || b.ids.includes(n.id))) n.read_at = now;
      }
      ctx.res.writeHead(204);
      ctx.res.end();
    }],
    ['GET', '/v1/me/shared-notes', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const items = forUser(server.areas.account.sharedNotes, user, server).map(({ user_id: _owner, ...s }) => s);
      server.json(ctx, 200, { items });
    }],
  ],
  control: [
    ['GET', '/_test/notifications', (server, ctx) => server.json(ctx, 200, { notifications: server.areas.account.notifications, reads: server.areas.account.reads })],
  ],
};
