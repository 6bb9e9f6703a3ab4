// The account's synced preferences: one record per user, stamped when stored.
const FIELDS = ['theme', 'editor_font', 'font_size', 'readable_width', 'live_preview', 'line_numbers'];
const DEFAULTS = { theme: 'system', editor_font: 'sans', font_size: 15, readable_width: true, live_preview: true, line_numbers: true };

export default {
  name: 'preferences',
  reset: (_server, state) => ({ byUser: new Map(Object.entries(state.preferences ?? {})) }),
  routes: [
    ['GET', '/v1/me/preferences', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      server.json(ctx, 200, server.areas.preferences.byUser.get(user.id) ?? { ...DEFAULTS });
    }],
    ['PUT', '/v1/me/preferences', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      const area = server.areas.preferences;
      const next = { ...(area.byUser.get(user.id) ?? DEFAULTS) };
      for (const k of FIELDS) if (k in b) next[k] = b[k];
      next.updated_at = new Date().toISOString();
      area.byUser.set(user.id, next);
      server.json(ctx, 200, next);
    }],
  ],
};
