// The people of a workspace: its members (role changes, removal, a member's export and the deletion
// of company accounts), its teams and their members, and invitations by e-mail or by link. Reads
// are open to everyone in the workspace; changes to owners and admins, and an admin never changes
// the owner or another admin. State keys: groups [{id?, workspace_id, name, members?: [user id]}];
// users[] with `storage_bytes`, `last_sign_in_at`; workspace members with `status`.
import { randomUUID } from 'node:crypto';
import { requireStepUp } from './auth.js';
import { atLeast, audit, invalid, memberId, originOf, userOfMember, workspaceAccess } from './workspaces.js';

const EMPTY_ZIP = Buffer.concat([Buffer.from([0x50, 0x4b, 0x05, 0x06]), Buffer.alloc(18)]);
const ASSIGNABLE = ['admin', 'member', 'guest'];

/** Whether someone of the viewer's role may change, remove or delete a member of this role. */
const manageable = (viewer, target) => target !== 'owner' && atLeast(viewer, 'admin') && (viewer === 'owner' || target !== 'admin');

function memberItem(server, m, forAdmin) {
  const u = userOfMember(server, m);
  const item = { user_id: memberId(server, m), email: u?.email ?? m.email ?? '', name: u?.name ?? '', role: m.role, status: m.status ?? 'active' };
  if (u?.avatar_url) item.avatar_url = u.avatar_url;
  if (forAdmin) {
    item.storage_bytes = u?.storage_bytes ?? 0;
    item.last_sign_in_at = u?.last_sign_in_at ?? null;
    item.two_factor = !!u?.mfa_code;
  }
  return item;
}

/** The workspace member the address names, manageable by the caller; else undefined after answering. */
function managed(server, ctx, workspaceId, userId) {
  const access = workspaceAccess(server, ctx, workspaceId, 'admin');
  if (!access) return undefined;
  const target = access.ws.members.find((m) => memberId(server, m) === userId);
  if (!target) {
    server.problem(ctx, 404, 'not_found', 'Not Found', 'No such member.');
    return undefined;
  }
  if (!manageable(access.role, target.role)) {
    server.problem(ctx, 403, 'forbidden', 'Forbidden', 'Only the owner manages admins, and nobody manages the owner.');
    return undefined;
  }
  return { ...access, target };
}

function groupOf(server, ctx, ws, groupId) {
  const group = server.areas.workspacePeople.groups.find((g) => g.workspace_id === ws.id && g.id === groupId);
  if (!group) server.problem(ctx, 404, 'not_found', 'Not Found', 'No such team.');
  return group;
}

function removeMember(server, ws, target) {
  server.areas.workspacePeople.forget(ws, memberId(server, target));
  ws.members = ws.members.filter((m) => m !== target);
}

export default {
  name: 'workspacePeople',
  reset: (_server, state) => ({
    groups: (state.groups ?? []).map((g) => ({ id: g.id ?? randomUUID(), members: [], ...g })),
    /** Takes someone out of every team of the workspace (they left or were removed). */
    forget(ws, userId) {
      for (const g of this.groups) if (g.workspace_id === ws.id) g.members = g.members.filter((id) => id !== userId);
    },
  }),
  routes: [
    // ----- members -----
    ['GET', /^\/v1\/workspaces\/([^/]+)\/members$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id);
      if (!access) return;
      const forAdmin = atLeast(access.role, 'admin');
      server.json(ctx, 200, { items: access.ws.members.map((m) => memberItem(server, m, forAdmin)) });
    }],
    ['PATCH', /^\/v1\/workspaces\/([^/]+)\/members\/([^/]+)$/, (server, ctx, id, userId) => {
      const found = managed(server, ctx, id, userId);
      const b = found && server.body(ctx);
      if (!b) return;
      if (!ASSIGNABLE.includes(b.role)) return invalid(server, ctx, 'The role must be admin, member or guest.', 'role');
      if (b.role === 'admin' && found.role !== 'owner') {
        return server.problem(ctx, 403, 'forbidden', 'Forbidden', 'Only the owner makes admins.');
      }
      found.target.role = b.role;
      audit(server, found.ws, found.user, 'member.role_changed');
      server.send(ctx, 204);
    }],
    ['DELETE', /^\/v1\/workspaces\/([^/]+)\/members\/([^/]+)$/, (server, ctx, id, userId) => {
      const found = managed(server, ctx, id, userId);
      if (!found) return;
      removeMember(server, found.ws, found.target);
      audit(server, found.ws, found.user, 'member.removed');
      server.send(ctx, 204);
    }],
    ['GET', /^\/v1\/workspaces\/([^/]+)\/members\/([^/]+)\/export$/, (server, ctx, id, userId) => {
      const found = managed(server, ctx, id, userId);
      if (!found) return;
      server.areas.workspacePeople.exports = (server.areas.workspacePeople.exports ?? 0) + 1;
      server.send(ctx, 200, 'application/zip', EMPTY_ZIP, {
        'Content-Disposition': 'attachment; filename="korvel-member-export.zip"',
        'Access-Control-Expose-Headers': 'Content-Disposition',
      });
    }],
    ['POST', /^\/v1\/workspaces\/([^/]+)\/members\/([^/]+)\/delete-account$/, (server, ctx, id, userId) => {
      const found = managed(server, ctx, id, userId);
      const b = found && server.body(ctx);
      if (!b) return;
      const { ws, target } = found;
      // A guest's account is their own; only company accounts are deleted by the workspace.
      if (target.role === 'guest') return server.problem(ctx, 403, 'forbidden', 'Forbidden', "A guest's account is their own.");
      const account = userOfMember(server, target);
      let receiver;
      if (b.transfer_to !== undefined) {
        const entry = ws.members.find((m) => memberId(server, m) === b.transfer_to && m !== target);
        receiver = entry && atLeast(entry.role, 'member') && (entry.status ?? 'active') === 'active' ? userOfMember(server, entry) : undefined;
        if (!receiver) return invalid(server, ctx, 'Choose an active member to receive the folders and notes.', 'transfer_to');
      }
      if (!requireStepUp(server, ctx)) return;
      const own = account ? server.state.vaults.filter((v) => v.owner_id === account.id && !v.deleted_at) : [];
      const now = new Date().toISOString();
      for (const v of own) {
        if (receiver) v.owner_id = receiver.id;
        else v.deleted_at = now;
      }
      removeMember(server, ws, target);
      if (account) {
        server.state.users = server.state.users.filter((u) => u !== account);
        for (const w of server.areas.workspaces.list) w.members = w.members.filter((m) => userOfMember(server, m) !== account && m.user_id !== account.id);
        for (const d of server.devices.values()) if (d.user_id === account.id) d.revoked = true;
      }
      audit(server, ws, found.user, 'member.account_deleted');
      server.json(ctx, 200, { moved: receiver ? own.map((v) => ({ id: v.id, name: v.name })) : [] });
    }],

    // ----- teams -----
    ['GET', /^\/v1\/workspaces\/([^/]+)\/groups$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id);
      if (!access) return;
      const items = server.areas.workspacePeople.groups
        .filter((g) => g.workspace_id === id)
        .map((g) => ({ id: g.id, name: g.name, members: g.members.length }));
      server.json(ctx, 200, { items });
    }],
    ['POST', /^\/v1\/workspaces\/([^/]+)\/groups$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const b = access && server.body(ctx);
      if (!b) return;
      const name = typeof b.name === 'string' ? b.name.trim() : '';
      if (name === '' || [...name].length > 100) return invalid(server, ctx, 'Give the team a name of 1 to 100 characters.', 'name');
      const group = { id: randomUUID(), workspace_id: id, name, members: [] };
      server.areas.workspacePeople.groups.push(group);
      audit(server, access.ws, access.user, 'group.created');
      server.json(ctx, 201, { id: group.id, name, members: 0 });
    }],
    ['DELETE', /^\/v1\/workspaces\/([^/]+)\/groups\/([^/]+)$/, (server, ctx, id, groupId) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const group = access && groupOf(server, ctx, access.ws, groupId);
      if (!group) return;
      const area = server.areas.workspacePeople;
      area.groups = area.groups.filter((g) => g !== group);
      audit(server, access.ws, access.user, 'group.deleted');
      server.send(ctx, 204);
    }],
    ['GET', /^\/v1\/workspaces\/([^/]+)\/groups\/([^/]+)\/members$/, (server, ctx, id, groupId) => {
      const access = workspaceAccess(server, ctx, id);
      const group = access && groupOf(server, ctx, access.ws, groupId);
      if (!group) return;
      const items = group.members.map((userId) => ({ user_id: userId, email: server.state.users.find((u) => u.id === userId)?.email ?? '' }));
      server.json(ctx, 200, { items });
    }],
    ['POST', /^\/v1\/workspaces\/([^/]+)\/groups\/([^/]+)\/members$/, (server, ctx, id, groupId) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const group = access && groupOf(server, ctx, access.ws, groupId);
      const b = group && server.body(ctx);
      if (!b) return;
      if (!access.ws.members.some((m) => memberId(server, m) === b.user_id)) {
        return invalid(server, ctx, 'Only members of the workspace join its teams.', 'user_id');
      }
      if (!group.members.includes(b.user_id)) group.members.push(b.user_id);
      audit(server, access.ws, access.user, 'group.member_added');
      server.send(ctx, 204);
    }],
    ['DELETE', /^\/v1\/workspaces\/([^/]+)\/groups\/([^/]+)\/members\/([^/]+)$/, (server, ctx, id, groupId, userId) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const group = access && groupOf(server, ctx, access.ws, groupId);
      if (!group) return;
      group.members = group.members.filter((m) => m !== userId);
      audit(server, access.ws, access.user, 'group.member_removed');
      server.send(ctx, 204);
    }],

    // ----- invitations -----
    ['GET', /^\/v1\/workspaces\/([^/]+)\/invitations$/, (server, ctx, id) => {
      if (!workspaceAccess(server, ctx, id, 'admin')) return;
      const now = Date.now();
      const items = server.areas.workspaces.invitations
        .filter((i) => i.workspace_id === id && !i.used && Date.parse(i.expires_at) > now)
        .map(({ id: invId, email, role, expires_at }) => (email ? { id: invId, email, role, expires_at } : { id: invId, role, expires_at }));
      server.json(ctx, 200, { items });
    }],
    ['POST', /^\/v1\/workspaces\/([^/]+)\/invitations$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const b = access && server.body(ctx);
      if (!b) return;
      if (!ASSIGNABLE.includes(b.role)) return invalid(server, ctx, 'The role must be admin, member or guest.', 'role');
      if (b.role === 'admin' && access.role !== 'owner') return server.problem(ctx, 403, 'forbidden', 'Forbidden', 'Only the owner invites admins.');
      let email;
      if (b.email !== undefined) {
        email = typeof b.email === 'string' ? b.email.trim() : '';
        if (!/^[^\s@]+@[^\s@]+$/.test(email)) return invalid(server, ctx, 'Enter an email address.', 'email');
      }
      const inv = server.areas.workspaces.invite(access.ws, b.role, email);
      audit(server, access.ws, access.user, 'member.invited');
      const out = { id: inv.id, role: inv.role, expires_at: inv.expires_at, link: `${originOf(ctx)}/invite?token=${inv.token}` };
      if (email) out.email = email;
      server.json(ctx, 201, out);
    }],
    ['DELETE', /^\/v1\/workspaces\/([^/]+)\/invitations\/([^/]+)$/, (server, ctx, id, invitationId) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      if (!access) return;
      const area = server.areas.workspaces;
      const inv = area.invitations.find((i) => i.workspace_id === id && i.id === invitationId && !i.used);
      if (!inv) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such invitation.');
      area.invitations = area.invitations.filter((i) => i !== inv);
      audit(server, access.ws, access.user, 'member.invitation_revoked');
      server.send(ctx, 204);
    }],
  ],
};
