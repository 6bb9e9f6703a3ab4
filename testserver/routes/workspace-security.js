// A workspace's sign-in and security settings, for its owner and admins: e-mail domains proven by a
// DNS TXT record, single sign-on (OpenID Connect or SAML 2.0), the SCIM token, and the security
// policy, which also decides the `policy_block` a workspace record shows its viewer.
// State keys: domains [{workspace_id, domain, verified_at?, txt_record?}]; dns_txt {domain: [text]}
// (what the test's DNS answers; read at each check); sso_connections [{workspace_id, protocol, issuer,
// client_id, enforced?, tested_at?, redirect_url?}]; scim [{workspace_id, token_prefix, last_used_at?}];
// workspace policies as workspaces[].policy.
import { createHash, randomBytes } from 'node:crypto';
import { audit, invalid, originOf, workspaceAccess } from './workspaces.js';

const CLIENTS = ['web', 'desktop', 'mobile', 'api'];
const MCP = ['on', 'read_only', 'off'];
export const DEFAULT_POLICY = Object.freeze({
  require_two_factor: false, session_hours: 0, clients: CLIENTS, mcp: 'on', knowledge_base: true, drive: true,
});

const HOSTNAME = /^(?=.{1,253}$)([a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$/;
const ENTITY_ID = /entityID\s*=\s*"([^"]+)"/;

const sha256 = (text) => createHash('sha256').update(text).digest('hex');

/** Whether a text is an https address: the server fetches from or sends to these, never over plain http. */
export function isHttpsUrl(text) {
  try {
    return new URL(text).protocol === 'https:';
  } catch {
    return false;
  }
}

const policyOf = (ws) => ws.policy ?? { ...DEFAULT_POLICY, clients: [...DEFAULT_POLICY.clients] };

function validPolicy(p) {
  return p && typeof p.require_two_factor === 'boolean' && Number.isInteger(p.session_hours) && p.session_hours >= 0 &&
    Array.isArray(p.clients) && p.clients.length > 0 && p.clients.every((c) => CLIENTS.includes(c)) &&
    new Set(p.clients).size === p.clients.length && MCP.includes(p.mcp) &&
    typeof p.knowledge_base === 'boolean' && typeof p.drive === 'boolean';
}

function connectionOut(ctx, wsId, c) {
  const out = { protocol: c.protocol, issuer: c.issuer, client_id: c.client_id, enforced: !!c.enforced, tested_at: c.tested_at ?? null };
  if (c.redirect_url) out.redirect_url = c.redirect_url;
  if (c.protocol === 'saml') {
    const base = `${originOf(ctx)}/v1/sso/saml/${encodeURIComponent(wsId)}`;
    out.saml = { metadata_url: `${base}/metadata`, acs_url: `${base}/acs` };
  }
  return out;
}

/** The connection a save makes from the body and the saved one, or a text saying what is wrong. */
function connectionFrom(b, saved) {
  const same = saved?.protocol === b.protocol;
  if (b.protocol === 'oidc') {
    const issuer = typeof b.issuer === 'string' ? b.issuer.trim() : '';
    const clientId = typeof b.client_id === 'string' ? b.client_id.trim() : '';
    if (!isHttpsUrl(issuer)) return { error: 'The issuer must be an https address.', field: 'issuer' };
    if (clientId === '') return { error: 'Enter the client ID.', field: 'client_id' };
    const secret = typeof b.client_secret === 'string' && b.client_secret !== '' ? b.client_secret : same ? saved.client_secret : undefined;
    if (!secret) return { error: 'Enter the client secret.', field: 'client_secret' };
    const changed = !same || saved.issuer !== issuer || saved.client_id !== clientId;
    return { protocol: 'oidc', issuer, client_id: clientId, client_secret: secret, tested_at: changed ? undefined : saved.tested_at };
  }
  if (b.protocol !== 'saml') return { error: 'The protocol must be oidc or saml.', field: 'protocol' };
  const url = typeof b.idp_metadata_url === 'string' ? b.idp_metadata_url.trim() : '';
  const xml = typeof b.idp_metadata === 'string' ? b.idp_metadata.trim() : '';
  if (url && !isHttpsUrl(url)) return { error: 'The metadata URL must be an https address.', field: 'idp_metadata_url' };
  if (xml && !ENTITY_ID.test(xml)) return { error: 'The metadata XML has no entityID.', field: 'idp_metadata' };
  if (!url && !xml) {
    if (same) return { ...saved };
    return { error: 'Enter the metadata URL or paste the metadata XML.', field: 'idp_metadata_url' };
  }
  const issuer = xml ? ENTITY_ID.exec(xml)[1] : new URL(url).host;
  return { protocol: 'saml', issuer, client_id: saved?.client_id ?? '', idp_metadata_url: url, idp_metadata: xml, tested_at: undefined };
}

function domainsOf(server, wsId) {
  return server.areas.workspaceSecurity.domains.filter((d) => d.workspace_id === wsId);
}

export default {
  name: 'workspaceSecurity',
  reset: (_server, state) => ({
    domains: (state.domains ?? []).map((d) => ({ txt_record: `korvel-verify=${randomBytes(12).toString('hex')}`, ...d })),
    sso: new Map((state.sso_connections ?? []).map((c) => [c.workspace_id, { client_secret: 'saved-secret', ...c }])),
    scim: new Map((state.scim ?? []).map((s) => [s.workspace_id, { ...s }])),
    /** The code with which the workspace's policy keeps this user from its vaults, if it does. */
    blockFor(ws, user, ctx) {
      if (ws.policy_block) return ws.policy_block;
      const policy = policyOf(ws);
      if (policy.require_two_factor && !user.mfa_code) return 'policy_two_factor_required';
      const client = ctx.req.headers['x-korvel-client'] === 'web' ? 'web' : 'desktop';
      if (!policy.clients.includes(client)) return 'policy_client_not_allowed';
      return undefined;
    },
  }),
  routes: [
    // ----- e-mail domains -----
    ['GET', /^\/v1\/workspaces\/([^/]+)\/domains$/, (server, ctx, id) => {
      if (!workspaceAccess(server, ctx, id, 'admin')) return;
      const items = domainsOf(server, id).map((d) => ({ domain: d.domain, verified_at: d.verified_at ?? null, txt_record: d.txt_record }));
      server.json(ctx, 200, { items });
    }],
    ['POST', /^\/v1\/workspaces\/([^/]+)\/domains$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const b = access && server.body(ctx);
      if (!b) return;
      const domain = typeof b.domain === 'string' ? b.domain.trim().toLowerCase().replace(/\.$/, '') : '';
      if (!HOSTNAME.test(domain)) return invalid(server, ctx, 'Enter a domain name such as example.com.', 'domain');
      const area = server.areas.workspaceSecurity;
      if (area.domains.some((d) => d.domain === domain)) {
        return server.problem(ctx, 409, 'domain_taken', 'Conflict', `${domain} is already added to a workspace.`);
      }
      area.domains.push({ workspace_id: id, domain, txt_record: `korvel-verify=${randomBytes(12).toString('hex')}` });
      audit(server, access.ws, access.user, 'domain.added');
      server.send(ctx, 204);
    }],
    ['POST', /^\/v1\/workspaces\/([^/]+)\/domains\/([^/]+)\/verify$/, (server, ctx, id, name) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      if (!access) return;
      const d = domainsOf(server, id).find((x) => x.domain === name.toLowerCase());
      if (!d) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such domain.');
      const published = server.state.dns_txt?.[d.domain] ?? [];
      if (!published.includes(d.txt_record)) {
        return server.problem(ctx, 422, 'domain_not_verified', 'Unprocessable Entity',
          `The TXT record was not found on ${d.domain}. DNS changes can take a while; try again later.`);
      }
      d.verified_at ??= new Date().toISOString();
      audit(server, access.ws, access.user, 'domain.verified');
      server.send(ctx, 204);
    }],

    // ----- single sign-on -----
    ['GET', /^\/v1\/workspaces\/([^/]+)\/sso$/, (server, ctx, id) => {
      if (!workspaceAccess(server, ctx, id, 'admin')) return;
      const c = server.areas.workspaceSecurity.sso.get(id);
      if (!c) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No single sign-on is set up.');
      server.json(ctx, 200, connectionOut(ctx, id, c));
    }],
    ['PUT', /^\/v1\/workspaces\/([^/]+)\/sso$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const b = access && server.body(ctx);
      if (!b) return;
      const area = server.areas.workspaceSecurity;
      const saved = area.sso.get(id);
      const next = connectionFrom(b, saved);
      if (next.error) return invalid(server, ctx, next.error, next.field);
      next.redirect_url = saved?.redirect_url;
      // Requiring SSO before anyone has signed in over it could lock everyone out.
      if (b.enforced === true && !next.tested_at) {
        return server.problem(ctx, 409, 'sso_not_tested', 'Conflict', 'Sign in with SSO once before requiring it.');
      }
      next.enforced = b.enforced === true;
      area.sso.set(id, next);
      audit(server, access.ws, access.user, 'workspace.sso_updated');
      server.json(ctx, 200, connectionOut(ctx, id, next));
    }],
    ['DELETE', /^\/v1\/workspaces\/([^/]+)\/sso$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      if (!access) return;
      if (!server.areas.workspaceSecurity.sso.delete(id)) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No single sign-on is set up.');
      audit(server, access.ws, access.user, 'workspace.sso_removed');
      server.send(ctx, 204);
    }],

    // ----- provisioning -----
    ['GET', /^\/v1\/workspaces\/([^/]+)\/scim$/, (server, ctx, id) => {
      if (!workspaceAccess(server, ctx, id, 'admin')) return;
      const s = server.areas.workspaceSecurity.scim.get(id);
      const out = { base_url: `${originOf(ctx)}/scim/v2/${encodeURIComponent(id)}`, enabled: !!s };
      if (s) Object.assign(out, { token_prefix: s.token_prefix, last_used_at: s.last_used_at ?? null });
      server.json(ctx, 200, out);
    }],
    ['POST', /^\/v1\/workspaces\/([^/]+)\/scim\/token$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      if (!access) return;
      const token = `kvscim_${randomBytes(24).toString('hex')}`;
      // Only a digest is kept: the token is shown in this answer and never again.
      server.areas.workspaceSecurity.scim.set(id, { token_prefix: token.slice(0, 11), token_sha256: sha256(token) });
      audit(server, access.ws, access.user, 'workspace.scim_token_created');
      server.json(ctx, 201, { token });
    }],
    ['DELETE', /^\/v1\/workspaces\/([^/]+)\/scim\/token$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      if (!access) return;
      server.areas.workspaceSecurity.scim.delete(id);
      audit(server, access.ws, access.user, 'workspace.scim_token_revoked');
      server.send(ctx, 204);
    }],

    // ----- security policy -----
    ['GET', /^\/v1\/workspaces\/([^/]+)\/policy$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      if (access) server.json(ctx, 200, policyOf(access.ws));
    }],
    ['PUT', /^\/v1\/workspaces\/([^/]+)\/policy$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const b = access && server.body(ctx);
      if (!b) return;
      if (!validPolicy(b)) return invalid(server, ctx, 'The policy is not complete: every rule needs a value, and at least one app must be allowed.');
      const { require_two_factor, session_hours, clients, mcp, knowledge_base, drive } = b;
      access.ws.policy = { require_two_factor, session_hours, clients, mcp, knowledge_base, drive };
      audit(server, access.ws, access.user, 'workspace.policy_updated');
      server.json(ctx, 200, access.ws.policy);
    }],
  ],
  control: [
    // What the test's SCIM client would see: whether a presented token is the workspace's.
    ['POST', '/_test/scim/check', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const s = server.areas.workspaceSecurity.scim.get(b.workspace_id);
      server.json(ctx, 200, { valid: !!s && typeof b.token === 'string' && b.token !== '' && s.token_sha256 === sha256(b.token) });
    }],
  ],
};
