// Team workspaces: the person's workspaces with their role, one workspace's record, renaming,
// handing it to another member, deleting and leaving it, and invitations from e-mailed links. Every
// workspace endpoint goes through workspaceAccess, which decides by the caller's role there: someone
// outside the workspace is told it does not exist. State keys: workspaces [{id?, name, slug?,
// members: [{user_id? | email?, role, status?}], policy_block?}], invitations [{token, workspace_id,
// role?, email?, used?, expires_at?}].
import { randomUUID } from 'node:crypto';
import { fieldProblem } from './auth.js';

export const ROLES = ['guest', 'member', 'admin', 'owner'];
const rank = (role) => ROLES.indexOf(role) + 1;
export const atLeast = (role, least) => rank(role) >= rank(least);

const FORBIDDEN = {
  member: 'Guests cannot do this.',
  admin: 'Only owners and admins can do this.',
  owner: "Only the workspace's owner can do this.",
};

const INVITATION_DAYS = 7;
const DAY_MS = 86_400_000;

const slugOf = (name) => name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'workspace';

// An invitation not used yet and its workspace, or undefined after answering that it is invalid.
function openInvitation(server, ctx, token) {
  const area = server.areas.workspaces;
  const inv = area.invitations.find((i) => i.token === token && !i.used && Date.parse(i.expires_at) > Date.now());
  const ws = inv && area.list.find((w) => w.id === inv.workspace_id && !w.deleted_at);
  if (!ws) {
    server.problem(ctx, 400, 'invalid_token', 'Bad Request', 'This invitation is no longer valid.');
    return undefined;
  }
  return { inv, ws };
}

export function memberOf(ws, user) {
  return ws.members.find((m) => m.user_id === user.id || (m.email && m.email.toLowerCase() === user.email.toLowerCase()));
}

/** The account behind a member entry (entries may name the person by id or by e-mail address). */
export function userOfMember(server, m) {
  return server.state.users.find((u) => u.id === m.user_id || (m.email && u.email.toLowerCase() === m.email.toLowerCase()));
}

/** The id a member goes by in addresses: their account's, else what the entry names them by. */
export const memberId = (server, m) => userOfMember(server, m)?.id ?? m.user_id ?? m.email;

/**
 * The caller, the workspace and the caller's entry there when their role reaches `least`; else
 * undefined after answering: 401 signed out, 404 for someone outside the workspace (or a workspace that
 * is gone), 403 `forbidden` for a role below `least`.
 */
export function workspaceAccess(server, ctx, workspaceId, least = 'guest') {
  const user = server.auth(ctx);
  if (!user) return undefined;
  const ws = server.areas.workspaces.list.find((w) => w.id === workspaceId && !w.deleted_at);
  const member = ws && memberOf(ws, user);
  if (!member) {
    server.problem(ctx, 404, 'not_found', 'Not Found', 'No such workspace.');
    return undefined;
  }
  if (!atLeast(member.role, least)) {
    server.problem(ctx, 403, 'forbidden', 'Forbidden', FORBIDDEN[least]);
    return undefined;
  }
  return { user, ws, member, role: member.role };
}

/** Writes an event to the workspace's audit log, when that area is loaded. */
export const audit = (server, ws, user, action) => server.areas.workspaceAudit?.record(ws.id, user, action);

/** 422 `validation_failed`, naming the field at fault. */
export const invalid = (server, ctx, detail, field) => fieldProblem(server, ctx, 422, 'validation_failed', detail, field);

/** The web address the caller came through (the test's stack serves the page and /v1/ on one origin). */
export const originOf = (ctx) => `http://${ctx.req.headers.host}`;

function record(server, ctx, ws, user) {
  const out = { id: ws.id, name: ws.name, slug: ws.slug, role: memberOf(ws, user).role };
  const block = server.areas.workspaceSecurity?.blockFor(ws, user, ctx);
  if (block) out.policy_block = block;
  return out;
}

const nameOf = (b) => (typeof b?.name === 'string' ? b.name.trim() : '');

export default {
  name: 'workspaces',
  reset: (_server, state) => ({
    list: (state.workspaces ?? []).map((w) => ({
      id: w.id ?? randomUUID(), members: [], slug: slugOf(w.name ?? ''), created_at: new Date().toISOString(), ...w,
    })),
    invitations: (state.invitations ?? []).map((i) => ({
      id: i.id ?? randomUUID(), role: 'member', expires_at: new Date(Date.now() + INVITATION_DAYS * DAY_MS).toISOString(), ...i,
    })),
    /** A new workspace owned by the user (sign-up of a business account). */
    create(name, user) {
      const ws = { id: randomUUID(), name, slug: slugOf(name), created_at: new Date().toISOString(), members: [{ user_id: user.id, role: 'owner' }] };
      this.list.push(ws);
      return ws;
    },
    /** A new invitation; its token is the secret its link carries. */
    invite(ws, role, email) {
      const inv = {
        id: randomUUID(), token: randomUUID().replace(/-/g, ''), workspace_id: ws.id, role,
        expires_at: new Date(Date.now() + INVITATION_DAYS * DAY_MS).toISOString(),
      };
      if (email) inv.email = email;
      this.invitations.push(inv);
      return inv;
    },
  }),
  routes: [
    ['GET', '/v1/workspaces', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const items = server.areas.workspaces.list
        .filter((w) => !w.deleted_at && memberOf(w, user))
        .map((w) => ({ id: w.id, name: w.name, role: memberOf(w, user).role }));
      server.json(ctx, 200, { items });
    }],
    ['GET', /^\/v1\/workspaces\/([^/]+)$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id);
      if (access) server.json(ctx, 200, record(server, ctx, access.ws, access.user));
    }],
    ['PATCH', /^\/v1\/workspaces\/([^/]+)$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const b = access && server.body(ctx);
      if (!b) return;
      const name = nameOf(b);
      if (name === '' || [...name].length > 100) return invalid(server, ctx, 'Give the workspace a name of 1 to 100 characters.', 'name');
      access.ws.name = name;
      audit(server, access.ws, access.user, 'workspace.renamed');
      server.json(ctx, 200, record(server, ctx, access.ws, access.user));
    }],
    ['POST', /^\/v1\/workspaces\/([^/]+)\/transfer$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'owner');
      const b = access && server.body(ctx);
      if (!b) return;
      const { ws, member } = access;
      const next = ws.members.find((m) => memberId(server, m) === b.user_id);
      if (!next || !['admin', 'member'].includes(next.role)) {
        return invalid(server, ctx, 'Choose an admin or a member of the workspace.', 'user_id');
      }
      next.role = 'owner';
      member.role = 'admin';
      audit(server, ws, access.user, 'workspace.transferred');
      server.send(ctx, 204);
    }],
    ['DELETE', /^\/v1\/workspaces\/([^/]+)$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'owner');
      if (!access) return;
      const now = new Date().toISOString();
      access.ws.deleted_at = now;
      for (const v of server.state.vaults) if (v.workspace_id === id && !v.deleted_at) v.deleted_at = now;
      server.send(ctx, 204);
    }],
    ['POST', /^\/v1\/workspaces\/([^/]+)\/leave$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id);
      if (!access) return;
      if (access.role === 'owner') {
        return server.problem(ctx, 409, 'owner_cannot_leave', 'Conflict', 'The owner cannot leave the workspace; transfer it to someone else first.');
      }
      server.areas.workspacePeople?.forget(access.ws, memberId(server, access.member));
      access.ws.members = access.ws.members.filter((m) => m !== access.member);
      audit(server, access.ws, access.user, 'member.left');
      server.send(ctx, 204);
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
      if (!memberOf(ws, user)) {
        ws.members.push({ user_id: user.id, role: inv.role, status: 'active' });
        audit(server, ws, user, 'member.joined');
      }
      server.json(ctx, 200, { id: ws.id, name: ws.name, role: memberOf(ws, user).role });
    }],
  ],
};
