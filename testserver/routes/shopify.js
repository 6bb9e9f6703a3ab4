// Shopify stores linked to an account: the one-time link the store's app hands out (preview and
// connect, which makes a vault for the catalog), and the stores of the account. A store may be
// connected to the person's own account or to a workspace they own or administer.
//
// State key shopify: {links: [{code, shop_domain, shop_name, connected_to?, used?}], stores:
// [{shop_domain, shop_name, status?, connected?, connected_at?, owner_type, owner_id? | owner_email?,
// vault_id?}]}. An unknown code is answered 404 without a code, a used one 410 shopify_link_invalid.
import { randomUUID } from 'node:crypto';
import { memberOf } from './workspaces.js';

/** Who the user may connect a store to: the workspaces they run, then their own account. */
function ownersFor(server, user) {
  const owners = [];
  for (const ws of server.areas.workspaces?.list ?? []) {
    const role = memberOf(ws, user)?.role;
    if (role === 'owner' || role === 'admin') owners.push({ type: 'workspace', id: ws.id, name: ws.name });
  }
  owners.push({ type: 'user', id: user.id, name: user.name ?? user.email });
  return owners;
}

function storesOf(server, user) {
  const owners = ownersFor(server, user);
  return server.areas.shopify.stores.filter((s) => owners.some((o) => o.type === s.owner_type && o.id === s.owner_id));
}

function openLink(server, ctx, code) {
  const link = server.areas.shopify.links.find((l) => l.code === code);
  if (!link) {
    server.problem(ctx, 404, undefined, 'Not Found', 'No such link.');
    return undefined;
  }
  if (link.used) {
    server.problem(ctx, 410, 'shopify_link_invalid', 'Gone', 'This link was already used.');
    return undefined;
  }
  return link;
}

const storeRecord = (s) => {
  const out = { shop_domain: s.shop_domain, shop_name: s.shop_name, status: s.status ?? 'installed', connected: s.connected ?? true, owner_type: s.owner_type };
  if (s.connected_at) out.connected_at = s.connected_at;
  if (s.vault_id) out.vault_id = s.vault_id;
  return out;
};

export default {
  name: 'shopify',
  reset: (server, state) => ({
    links: structuredClone(state.shopify?.links ?? []),
    stores: (state.shopify?.stores ?? []).map((s) => ({
      ...s,
      owner_id: s.owner_id ?? server.state.users.find((u) => u.email.toLowerCase() === s.owner_email?.toLowerCase())?.id,
    })),
  }),
  routes: [
    ['GET', /^\/v1\/shopify-links\/([^/]+)$/, (server, ctx, code) => {
      const user = server.auth(ctx);
      if (!user) return;
      const link = openLink(server, ctx, code);
      if (!link) return;
      const out = { shop_name: link.shop_name, shop_domain: link.shop_domain, owners: ownersFor(server, user) };
      if (link.connected_to) out.connected_to = link.connected_to;
      server.json(ctx, 200, out);
    }],
    ['POST', /^\/v1\/shopify-links\/([^/]+)$/, (server, ctx, code) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      const link = openLink(server, ctx, code);
      if (!link) return;
      const owner = ownersFor(server, user).find((o) => o.type === b.owner_type && o.id === b.owner_id);
      if (!owner) {
        return server.problem(ctx, 403, 'shopify_owner_not_allowed', 'Forbidden', "You can't connect a store to that account.");
      }
      link.used = true;
      const now = new Date().toISOString();
      const vault = { id: randomUUID(), name: `${link.shop_name} (Shopify)`, created_at: now, updated_at: now };
      if (owner.type === 'workspace') vault.workspace_id = owner.id;
      else vault.owner_id = owner.id;
      server.state.vaults.push(vault);
      const stores = server.areas.shopify.stores;
      let store = stores.find((s) => s.shop_domain === link.shop_domain);
      if (!store) stores.push((store = { shop_domain: link.shop_domain, shop_name: link.shop_name }));
      Object.assign(store, { status: 'installed', connected: true, connected_at: now, owner_type: owner.type, owner_id: owner.id, vault_id: vault.id });
      server.json(ctx, 200, { vault_id: vault.id });
    }],
    ['GET', '/v1/me/shopify-stores', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      server.json(ctx, 200, { items: storesOf(server, user).map(storeRecord) });
    }],
    ['DELETE', /^\/v1\/me\/shopify-stores\/([^/]+)$/, (server, ctx, domain) => {
      const user = server.auth(ctx);
      if (!user) return;
      const store = storesOf(server, user).find((s) => s.shop_domain === domain);
      if (!store) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such store.');
      store.connected = false;
      ctx.res.writeHead(204);
      ctx.res.end();
    }],
  ],
};
