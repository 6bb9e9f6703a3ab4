// Creating account vaults (the list and the sync API are the server's core). A new vault belongs to
// the user who made it, or to a workspace where the user is a member or more.
import { randomUUID } from 'node:crypto';
import { workspaceAccess } from './workspaces.js';

export default {
  name: 'vaults',
  routes: [
    ['POST', '/v1/vaults', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      const name = typeof b.name === 'string' ? b.name.trim() : '';
      if (name === '' || [...name].length > 100) {
        return server.send(ctx, 422, 'application/problem+json', JSON.stringify({
          type: 'about:blank', title: 'Unprocessable Entity', status: 422, code: 'validation_failed',
          detail: 'Give the vault a name of 1 to 100 characters.',
          errors: [{ field: 'name', detail: 'Give the vault a name of 1 to 100 characters.' }],
        }));
      }
      const now = new Date().toISOString();
      const vault = { id: randomUUID(), name, created_at: now, updated_at: now };
      if (b.workspace_id) {
        // Members and up make shared vaults; guests only view and comment.
        if (!workspaceAccess(server, ctx, b.workspace_id, 'member')) return;
        vault.workspace_id = b.workspace_id;
      } else {
        vault.owner_id = user.id;
      }
      server.state.vaults.push(vault);
      const { owner_id: _owner, ...out } = vault;
      server.json(ctx, 201, out);
    }],
  ],
};
