// Team workspaces as the account pages see them: the person's workspaces with their role, and
// invitations from e-mailed links. State keys: workspaces [{id?, name, members: [{user_id? | email?,
// role}]}], invitations [{token, workspace_id, role?, email?, used?}].
import { randomUUID } from 'node:crypto';

// An invitation not used yet and its workspace, or undefined after answering that it is invalid.
function openInvitation(server, ctx, token) {
  const area = server.areas.workspaces;
  const inv = area.invitations.find((i) => i.token === token && !i.used);
  const ws = inv && area.list.find((w) => w.id === inv.workspace_id);
  if (!ws) {
    server.problem(ctx, 400, 'invalid_token', 'Bad Request', 'This invitation is no longer valid.');
    return undefined;
  }
  return { inv, ws };
}

export function memberOf(ws, user) {
  return ws.members.find((m) => m.user_id === user.id || (m.email && m.email.toLowerCase() === user.email.toLowerCase()));
}

export default {
  name: 'workspaces',
  reset: (_server, state) => ({
    list: (state.workspaces ?? []).map((w) => ({ id: w.id ?? randomUUID(), members: [], ...w })),
    invitations: (state.invitations ?? []).map((i) => ({ role: 'member', ...i })),
    /** A new workspace owned by the user (sign-up of a business account). */
    create(name, user) {
      const ws = { id: randomUUID(), name, members: [{ user_id: user.id, role: 'owner' }] };
      this.list.push(ws);
      return ws;
    },
  }),
  routes: [
    ['GET', '/v1/workspaces', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const items = server.areas.workspaces.list
        .filter((w) => memberOf(w, user))
        .map((w) => ({ id: w.id, name: w.name, role: memberOf(w, user).role }));
      server.json(ctx, 200, { items });
    }],
    // Works signed out too: the page shows what the link is before anyone signs in.
    ['POST', '/v1/invitations/preview', (server, ctx) => {
      const b = server.body(ctx);
      const found = b && openInvitation(server, ctx, b.token);
      if (!found) return;
      const { inv, ws } = found;
      const out = { workspace_name: ws.name, role: inv.role };
      if (inv.email) out.email = inv.email;
      server.json(ctx, 200, out);
    }],
    ['POST', '/v1/invitations/accept', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      const found = b && openInvitation(server, ctx, b.token);
      if (!found) return;
      const { inv, ws } = found;
      if (inv.email && inv.email.toLowerCase() !== user.email.toLowerCase()) {
        return server.problem(ctx, 403, 'invitation_other_account', 'Forbidden', `This invitation was sent to ${inv.email}. Sign in with that address to accept it.`);
      }
      inv.used = true;
      if (!memberOf(ws, user)) ws.members.push({ user_id: user.id, role: inv.role });
      server.json(ctx, 200, { id: ws.id, name: ws.name, role: memberOf(ws, user).role });
    }],
  ],
};
