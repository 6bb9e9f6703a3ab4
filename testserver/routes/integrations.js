// Integrations of a vault (webhooks): chat apps, automation tools and meeting note-takers that act on
// the vault's notes. Only the vault's admins may see or change them. An integration is made with its
// kind, actions and events; the server makes an action key for the kinds that call with one and a
// signing secret when triggers are first set up, each answered once and never listed.
//
// The server runs its own chat bots for the kinds in `bots` (default telegram, slack, discord): such
// an integration is connected to chats with a one-time code instead of values the user pastes.
//
// State key integrations: {bots?: [kind], deliveries?: "succeed" | "fail" | "stall", webhooks?: [{id?,
// vault_id, kind, description?, active?, actions?, folder?, events?, url?, last_inbound_at?,
// korvel_bot?, chats?: [{id, name}], inbound?: {key?, signing_secret?, ...}}]}.
//
// Control: GET /_test/integrations (every integration with its stored secrets and codes); POST
// /_test/integrations {deliveries} (how test deliveries end); POST /_test/integrations/inbound
// {webhook_id} (the service sent its first command: last_inbound_at becomes now); POST
// /_test/integrations/link {code, chat: {name}} (a chat sent the link command with that code).
import { randomBytes, randomUUID } from 'node:crypto';
import { fieldProblem } from './auth.js';
import { isVaultAdmin, vaultFor } from './vault-access.js';

const CHAT = ['slack', 'teams', 'discord', 'telegram', 'mattermost', 'rocket_chat', 'zulip'];
const AUTOMATION = ['zapier', 'make', 'n8n', 'pipedream', 'activepieces', 'power_automate', 'ifttt', 'shortcuts', 'webhook'];
const NOTETAKERS = ['read_ai', 'fathom', 'fireflies', 'otter', 'tldv', 'granola', 'circleback', 'avoma', 'meetgeek'];
const KINDS = new Set([...CHAT, ...AUTOMATION, ...NOTETAKERS]);
const WITH_TRIGGERS = new Set(AUTOMATION.filter((k) => k !== 'shortcuts'));
const ACTIONS = ['capture', 'create', 'append', 'daily', 'search', 'list', 'read', 'update', 'move', 'delete'];
const EVENTS = new Set(['note.created', 'note.moved', 'note.deleted']);
const DEFAULT_BOTS = ['telegram', 'slack', 'discord'];
const CODE_LIFE_MS = 30 * 60_000;

// What each kind's own set-up must be given before it is ready; kinds not named call with the key.
const SETUP_FIELDS = {
  slack: ['signing_secret'],
  discord: ['application_id', 'public_key', 'bot_token'],
  telegram: ['bot_token', 'chat_id'],
  teams: ['inbound_token'],
  mattermost: ['inbound_token'],
  rocket_chat: ['inbound_token'],
  zulip: ['inbound_token'],
  read_ai: ['signing_secret'],
  fathom: ['signing_secret'],
  circleback: ['signing_secret'],
  avoma: ['signing_secret'],
  fireflies: ['signing_secret', 'inbound_token'],
  granola: ['signing_secret', 'inbound_token'],
  meetgeek: ['signing_secret', 'inbound_token'],
};
const FIELD_NAMES = ['signing_secret', 'public_key', 'application_id', 'bot_token', 'inbound_token', 'chat_id'];

// The shapes the server checks before it keeps a value.
const SHAPES = {
  public_key: [/^[0-9a-fA-F]{64}$/, 'A public key is 64 hexadecimal digits.'],
  application_id: [/^[0-9]{5,25}$/, 'An application ID is 5 to 25 digits.'],
  chat_id: [/^(-?[0-9]{1,20}|@[A-Za-z][A-Za-z0-9_]{4,31})$/, 'A chat ID is a number or an @channel name.'],
};
const TELEGRAM_TOKEN = /^[0-9]{5,15}:[A-Za-z0-9_-]{30,60}$/;

const actionsOf = (kind) => (NOTETAKERS.includes(kind) ? ['meeting'] : ACTIONS);
const usesKey = (kind) => KINDS.has(kind) && !SETUP_FIELDS[kind];
const secret = (prefix) => prefix + randomBytes(24).toString('base64url');
const linkCode = () => {
  const letters = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  const pick = () => Array.from(randomBytes(5), (b) => letters[b % letters.length]).join('');
  return `${pick()}-${pick()}`;
};

/** The workflow's address as the server shows it once saved: its origin and a mask. */
function masked(url) {
  try {
    return new URL(url).origin + '/…';
  } catch {
    return '…';
  }
}

function isReady(hook) {
  if (hook.korvel_bot) return hook.chats.length > 0;
  return (SETUP_FIELDS[hook.kind] ?? []).every((f) => (hook.inbound[f] ?? '') !== '');
}

function record(hook, origin) {
  const out = {
    id: hook.id, kind: hook.kind, description: hook.description, active: hook.active, ready: isReady(hook),
    korvel_bot: hook.korvel_bot, actions: [...hook.actions], folder: hook.folder, events: [...hook.events],
    created_at: hook.created_at,
  };
  if (hook.korvel_bot) out.chats = hook.chats.map((c) => ({ id: c.id, name: c.name }));
  else out.inbound_url = `${origin}/v1/webhooks/${hook.id}/inbound`;
  if (hook.url) out.url = masked(hook.url);
  if (hook.last_inbound_at) out.last_inbound_at = hook.last_inbound_at;
  return out;
}

function makeHook(server, entry) {
  const now = new Date().toISOString();
  const bots = server.state.integrations?.bots ?? DEFAULT_BOTS;
  return {
    id: entry.id ?? randomUUID(),
    vault_id: entry.vault_id,
    kind: entry.kind,
    description: entry.description ?? '',
    active: entry.active ?? true,
    actions: [...(entry.actions ?? actionsOf(entry.kind).filter((a) => !['update', 'move', 'delete'].includes(a)))],
    folder: entry.folder ?? '',
    events: [...(entry.events ?? [])],
    url: entry.url ?? '',
    last_inbound_at: entry.last_inbound_at ?? null,
    korvel_bot: entry.korvel_bot ?? bots.includes(entry.kind),
    chats: structuredClone(entry.chats ?? []),
    inbound: { ...(entry.inbound ?? {}) },
    created_at: entry.created_at ?? now,
    codes: [],
    deliveries: [],
  };
}

const origin = (ctx) => `http://${ctx.req.headers.host}`;
const invalid = (server, ctx, field, detail) => fieldProblem(server, ctx, 422, 'validation_failed', detail, field);

/** The user and the vault when the user is one of its admins; undefined after answering. */
function adminVault(server, ctx, vaultId) {
  const found = vaultFor(server, ctx, vaultId);
  if (found && !isVaultAdmin(server, found.vault, found.user)) {
    server.problem(ctx, 403, 'forbidden', 'Forbidden', "Only the vault's admins can manage its integrations.");
    return undefined;
  }
  return found;
}

function hookOf(server, ctx, vaultId, id) {
  if (!adminVault(server, ctx, vaultId)) return undefined;
  const hook = server.areas.integrations.hooks.find((h) => h.vault_id === vaultId && h.id === id);
  if (!hook) server.problem(ctx, 404, 'not_found', 'Not Found', 'No such integration.');
  return hook;
}

/**
 * Checks an update against the kind's rules and applies it; false after answering a refusal. Nothing
 * is changed when any part is refused.
 */
function applyUpdate(server, ctx, hook, b) {
  const next = {};
  if (b.actions !== undefined) {
    const allowed = actionsOf(hook.kind);
    if (!Array.isArray(b.actions) || !b.actions.every((a) => allowed.includes(a))) {
      return invalid(server, ctx, 'actions', 'This integration cannot do one of these actions.');
    }
    next.actions = [...new Set(b.actions)];
  }
  if (b.folder !== undefined) {
    const folder = typeof b.folder === 'string' ? b.folder.trim().replace(/\/+$/, '') : null;
    if (folder === null || folder.startsWith('/') || folder.split('/').some((s) => s === '..' || s === '.')) {
      return invalid(server, ctx, 'folder', 'Give a folder inside the vault, such as Inbox or Meetings/2026.');
    }
    next.folder = folder;
  }
  if (b.events !== undefined) {
    if (!Array.isArray(b.events) || !b.events.every((e) => EVENTS.has(e))) {
      return invalid(server, ctx, 'events', 'Only added, moved and deleted notes can start a workflow.');
    }
    if (b.events.length > 0 && !WITH_TRIGGERS.has(hook.kind)) {
      return invalid(server, ctx, 'events', 'This integration has no triggers.');
    }
    next.events = [...new Set(b.events)];
  }
  if (b.url !== undefined) {
    let ok = false;
    try {
      ok = typeof b.url === 'string' && ['http:', 'https:'].includes(new URL(b.url).protocol);
    } catch {
      ok = false;
    }
    if (!ok) return invalid(server, ctx, 'url', 'Give the web address that starts the workflow.');
    next.url = b.url;
  }
  if ((next.events ?? hook.events).length > 0 && (next.url ?? hook.url) === '') {
    return invalid(server, ctx, 'url', 'Give the web address that starts the workflow.');
  }
  const inbound = {};
  for (const f of FIELD_NAMES) {
    if (b[f] === undefined) continue;
    const value = typeof b[f] === 'string' ? b[f].trim() : '';
    if (!(SETUP_FIELDS[hook.kind] ?? []).includes(f) || hook.korvel_bot) return invalid(server, ctx, f, 'This integration takes no such value.');
    if (value === '') return invalid(server, ctx, f, 'This value cannot be empty.');
    const shape = SHAPES[f];
    if (shape && !shape[0].test(value)) return invalid(server, ctx, f, shape[1]);
    if (f === 'bot_token' && hook.kind === 'telegram' && !TELEGRAM_TOKEN.test(value)) {
      return invalid(server, ctx, f, 'This is not a Telegram bot token.');
    }
    inbound[f] = value;
  }
  if (b.active !== undefined && typeof b.active !== 'boolean') return invalid(server, ctx, 'active', 'On or off.');
  if (b.description !== undefined && typeof b.description !== 'string') return invalid(server, ctx, 'description', 'A text.');

  Object.assign(hook, next);
  Object.assign(hook.inbound, inbound);
  if (b.active !== undefined) hook.active = b.active;
  if (b.description !== undefined) hook.description = b.description.trim();
  return true;
}

function answer(server, ctx, status, hook, extra = {}) {
  server.json(ctx, status, { webhook: record(hook, origin(ctx)), ...extra });
}

const V = '/v1/vaults/([^/]+)/webhooks';

export default {
  name: 'integrations',
  reset: (server, state) => ({
    hooks: (state.integrations?.webhooks ?? []).map((w) => makeHook(server, w)),
    deliveries: state.integrations?.deliveries ?? 'succeed',
  }),
  routes: [
    ['GET', new RegExp(`^${V}$`), (server, ctx, vaultId) => {
      if (!adminVault(server, ctx, vaultId)) return;
      const items = server.areas.integrations.hooks.filter((h) => h.vault_id === vaultId).map((h) => record(h, origin(ctx)));
      server.json(ctx, 200, { items });
    }],
    ['POST', new RegExp(`^${V}$`), (server, ctx, vaultId) => {
      if (!adminVault(server, ctx, vaultId)) return;
      const b = server.body(ctx);
      if (!b) return;
      if (typeof b.kind !== 'string' || !KINDS.has(b.kind)) return invalid(server, ctx, 'kind', 'Korvel has no integration of this kind.');
      const hook = makeHook(server, { vault_id: vaultId, kind: b.kind, actions: [], events: [] });
      if (!applyUpdate(server, ctx, hook, { actions: b.actions ?? [], events: b.events ?? [], description: b.description, url: b.url })) return;
      server.areas.integrations.hooks.push(hook);
      const extra = {};
      if (usesKey(hook.kind)) extra.action_key = hook.inbound.key = secret('kvk_');
      answer(server, ctx, 201, hook, extra);
    }],
    ['GET', new RegExp(`^${V}/([^/]+)$`), (server, ctx, vaultId, id) => {
      const hook = hookOf(server, ctx, vaultId, id);
      if (hook) server.json(ctx, 200, record(hook, origin(ctx)));
    }],
    ['PATCH', new RegExp(`^${V}/([^/]+)$`), (server, ctx, vaultId, id) => {
      const hook = hookOf(server, ctx, vaultId, id);
      if (!hook) return;
      const b = server.body(ctx);
      if (!b) return;
      if (b.rotate_action_key === true && !usesKey(hook.kind)) return invalid(server, ctx, 'rotate_action_key', 'This integration has no action key.');
      if (!applyUpdate(server, ctx, hook, b)) return;
      const extra = {};
      if (b.rotate_action_key === true) extra.action_key = hook.inbound.key = secret('kvk_');
      if (b.rotate_secret === true) extra.secret = hook.signing_secret = secret('kvsig_');
      answer(server, ctx, 200, hook, extra);
    }],
    ['DELETE', new RegExp(`^${V}/([^/]+)$`), (server, ctx, vaultId, id) => {
      const hook = hookOf(server, ctx, vaultId, id);
      if (!hook) return;
      const area = server.areas.integrations;
      area.hooks = area.hooks.filter((h) => h !== hook);
      server.noContent(ctx);
    }],
    ['POST', new RegExp(`^${V}/([^/]+)/connect$`), (server, ctx, vaultId, id) => {
      const hook = hookOf(server, ctx, vaultId, id);
      if (!hook) return;
      if (!hook.korvel_bot) return server.problem(ctx, 409, 'conflict', 'Conflict', "This integration uses your own bot, so it has no code.");
      const code = linkCode();
      const expires = Date.now() + CODE_LIFE_MS;
      hook.codes.push({ code, expires });
      const out = { code, expires_at: new Date(expires).toISOString() };
      if (hook.kind === 'telegram') {
        out.url = `https://t.me/KorvelBot?start=${code}`;
        out.group_url = `https://t.me/KorvelBot?startgroup=${code}`;
      } else if (hook.kind === 'slack') {
        out.url = `https://slack.com/oauth/v2/authorize?client_id=korvel&scope=commands&state=${code}`;
      } else {
        out.url = `https://discord.com/oauth2/authorize?client_id=100000000000000000&scope=applications.commands+bot&state=${code}`;
      }
      server.json(ctx, 200, out);
    }],
    ['DELETE', new RegExp(`^${V}/([^/]+)/chats/([^/]+)$`), (server, ctx, vaultId, id, chatId) => {
      const hook = hookOf(server, ctx, vaultId, id);
      if (!hook) return;
      if (!hook.chats.some((c) => c.id === chatId)) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such chat.');
      hook.chats = hook.chats.filter((c) => c.id !== chatId);
      server.noContent(ctx);
    }],
    ['POST', new RegExp(`^${V}/([^/]+)/test$`), (server, ctx, vaultId, id) => {
      const hook = hookOf(server, ctx, vaultId, id);
      if (!hook) return;
      if (hook.events.length === 0) {
        return server.problem(ctx, 422, 'nothing_to_test', 'Unprocessable Entity', 'This integration has no triggers to test.');
      }
      const delivery = { id: randomUUID(), state: 'pending', attempts: 0, created_at: new Date().toISOString() };
      hook.deliveries.unshift(delivery);
      server.json(ctx, 200, { id: delivery.id });
    }],
    ['GET', new RegExp(`^${V}/([^/]+)/deliveries$`), (server, ctx, vaultId, id) => {
      const hook = hookOf(server, ctx, vaultId, id);
      if (!hook) return;
      const limit = Number(ctx.url.searchParams.get('limit') ?? 50);
      if (!Number.isInteger(limit) || limit < 1 || limit > 100) return server.problem(ctx, 400, 'invalid_limit', 'Bad Request', 'limit: 1 to 100.');
      // The workflow is called between two readings: how it answers is the test's choice.
      const mode = server.areas.integrations.deliveries;
      for (const d of hook.deliveries) {
        if (d.state !== 'pending' || mode === 'stall') continue;
        d.attempts += 1;
        d.state = mode === 'fail' ? 'failed' : 'succeeded';
      }
      server.json(ctx, 200, { items: hook.deliveries.slice(0, limit).map(({ id: did, state, attempts, created_at }) => ({ id: did, state, attempts, created_at })) });
    }],
  ],
  control: [
    ['GET', '/_test/integrations', (server, ctx) => server.json(ctx, 200, {
      webhooks: server.areas.integrations.hooks.map((h) => ({ ...record(h, origin(ctx)), vault_id: h.vault_id, inbound: h.inbound,
        signing_secret: h.signing_secret, url: h.url, codes: h.codes })),
      deliveries: server.areas.integrations.deliveries,
    })],
    ['POST', '/_test/integrations', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      if (b.deliveries !== undefined) server.areas.integrations.deliveries = b.deliveries;
      server.noContent(ctx);
    }],
    ['POST', '/_test/integrations/inbound', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const hook = server.areas.integrations.hooks.find((h) => h.id === b.webhook_id);
      if (!hook) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such integration.');
      hook.last_inbound_at = new Date().toISOString();
      server.json(ctx, 200, { last_inbound_at: hook.last_inbound_at });
    }],
    ['POST', '/_test/integrations/link', (server, ctx) => {
      const b = server.body(ctx);
      if (!b) return;
      const now = Date.now();
      const hook = server.areas.integrations.hooks.find((h) => h.codes.some((c) => c.code === b.code && c.expires > now));
      if (!hook) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No live code like this.');
      hook.codes = hook.codes.filter((c) => c.code !== b.code);
      const chat = { id: randomUUID(), name: b.chat?.name ?? 'Chat' };
      hook.chats.push(chat);
      server.json(ctx, 200, { webhook_id: hook.id, chat });
    }],
  ],
};
