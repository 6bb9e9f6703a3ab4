// Which notifications also reach the person by e-mail (and, elsewhere, by push): one record per user.
// State key notification_settings: the record every user starts with (default: everything on). A save
// replaces the whole record; its email member must hold a flag for each of the four kinds.
const KINDS = ['comment', 'share', 'mention', 'resolved'];
const everything = () => Object.fromEntries(KINDS.map((k) => [k, true]));

const isFlags = (v) => v !== null && typeof v === 'object' && KINDS.every((k) => typeof v[k] === 'boolean');

export default {
  name: 'notificationSettings',
  reset: (_server, state) => ({
    initial: state.notification_settings ?? { email: everything(), push: everything() },
    byUser: new Map(),  // user id -> the saved record
    saves: [],          // every body saved, in order
  }),
  routes: [
    ['GET', '/v1/me/notification-settings', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const area = server.areas.notificationSettings;
      server.json(ctx, 200, area.byUser.get(user.id) ?? structuredClone(area.initial));
    }],
    ['PUT', '/v1/me/notification-settings', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      if (!isFlags(b.email)) {
        return server.problem(ctx, 422, 'validation_failed', 'Unprocessable Entity', `email needs a flag for each of ${KINDS.join(', ')}.`);
      }
      const area = server.areas.notificationSettings;
      area.saves.push(b);
      area.byUser.set(user.id, b);
      server.json(ctx, 200, b);
    }],
  ],
};
