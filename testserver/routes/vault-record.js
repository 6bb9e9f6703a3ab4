// One vault's record by id, as the vault list gives it; vaults the user cannot see are not found.
export default {
  name: 'vaultRecord',
  routes: [
    ['GET', /^\/v1\/vaults\/([^/]+)$/, (server, ctx, id) => {
      const user = server.auth(ctx);
      if (!user) return;
      const v = server.visibleVault(user, id);
      if (!v) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such vault.');
      const out = { created_at: v.created_at, id: v.id, name: v.name, updated_at: v.updated_at };
      if (v.workspace_id) out.workspace_id = v.workspace_id;
      server.json(ctx, 200, out);
    }],
  ],
};
