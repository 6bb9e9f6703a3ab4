// What the vault menu asks of a vault: renaming and deleting it, and its grants (vault-wide and per
// folder). The members and teams of its workspace are the workspace's (workspace-people.js). State
// keys: grants [{id?, vault_id, principal_type, principal_id, access, folder?}].
import { randomUUID } from 'node:crypto';
import { fieldProblem } from './auth.js';
import { LEVELS, isVaultAdmin, vaultFor } from './vault-access.js';

// The vault by id for a signed-in admin of it, or undefined after answering.
function adminVault(server, ctx, id) {
  const found = vaultFor(server, ctx, id);
  if (!found) return undefined;
  if (!isVaultAdmin(server, found.vault, found.user)) {
    server.problem(ctx, 403, 'forbidden', 'Forbidden', "Only the vault's admins can do this.");
    return undefined;
  }
  return found.vault;
}

const record = (v) => {
  const out = { created_at: v.created_at, id: v.id, name: v.name, updated_at: v.updated_at };
  if (v.workspace_id) out.workspace_id = v.workspace_id;
  return out;
};

export default {
  name: 'vaultMenu',
  reset: (server, state) => ({
    grants: (state.grants ?? []).map((g) => ({ id: g.id ?? randomUUID(), folder: '', ...g })),
    /** The workspaces' teams, kept by the workspace area. */
    get groups() {
      return server.areas.workspacePeople?.groups ?? [];
    },
  }),
  routes: [
    ['PATCH', /^\/v1\/vaults\/([^/]+)$/, (server, ctx, id) => {
      const vault = adminVault(server, ctx, id);
      if (!vault) return;
      const b = server.body(ctx);
      if (!b) return;
      const name = typeof b.name === 'string' ? b.name.trim() : '';
      const detail = 'Give the vault a name of 1 to 100 characters.';
      if (name === '' || [...name].length > 100) return fieldProblem(server, ctx, 422, 'validation_failed', detail, 'name');
      vault.name = name;
      vault.updated_at = new Date().toISOString();
      server.json(ctx, 200, record(vault));
    }],
    ['DELETE', /^\/v1\/vaults\/([^/]+)$/, (server, ctx, id) => {
      const vault = adminVault(server, ctx, id);
      if (!vault) return;
      vault.deleted_at = new Date().toISOString();
      server.send(ctx, 204);
    }],
    ['GET', /^\/v1\/vaults\/([^/]+)\/grants$/, (server, ctx, id) => {
      if (!adminVault(server, ctx, id)) return;
      server.json(ctx, 200, { items: server.areas.vaultMenu.grants.filter((g) => g.vault_id === id).map(({ vault_id: _v, ...g }) => g) });
    }],
    ['POST', /^\/v1\/vaults\/([^/]+)\/grants$/, (server, ctx, id) => {
      if (!adminVault(server, ctx, id)) return;
      const b = server.body(ctx);
      if (!b) return;
      if (!['user', 'group'].includes(b.principal_type) || typeof b.principal_id !== 'string' || !LEVELS.includes(b.access)) {
        return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', 'Choose a team or person and a level.');
      }
      const folder = typeof b.folder === 'string' ? b.folder : '';
      const grants = server.areas.vaultMenu.grants;
      let grant = grants.find((g) => g.vault_id === id && g.folder === folder && g.principal_type === b.principal_type && g.principal_id === b.principal_id);
      // Granting the same team or person again changes their access.
      if (grant) grant.access = b.access;
      else grants.push((grant = { id: randomUUID(), vault_id: id, principal_type: b.principal_type, principal_id: b.principal_id, access: b.access, folder }));
      const { vault_id: _v, ...out } = grant;
      server.json(ctx, 200, out);
    }],
    ['DELETE', /^\/v1\/vaults\/([^/]+)\/grants\/([^/]+)$/, (server, ctx, id, grantId) => {
      if (!adminVault(server, ctx, id)) return;
      const area = server.areas.vaultMenu;
      const before = area.grants.length;
      area.grants = area.grants.filter((g) => !(g.vault_id === id && g.id === grantId));
      if (area.grants.length === before) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such grant.');
      server.send(ctx, 204);
    }],
  ],
};
