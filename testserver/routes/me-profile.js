// The account's own record: its name and photo, the download of everything, and deleting it. A photo
// must be JPEG bytes (the page crops and encodes it); it is served back from /v1/avatars/ without a
// token, as an image element cannot send one. Deleting is a sensitive change (step-up) and refused
// for company accounts (admin or member of a workspace), whose owners delete them.
import { fieldProblem, requireStepUp } from './auth.js';
import { accountRecord } from './account.js';
import { memberOf } from './workspaces.js';

const MAX_NAME = 200;
const MAX_PHOTO = 5 * 1024 * 1024;
// An empty zip: only the end-of-central-directory record.
const EMPTY_ZIP = Buffer.concat([Buffer.from([0x50, 0x4b, 0x05, 0x06]), Buffer.alloc(18)]);

const isJpeg = (bytes) => bytes.length > 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff;

export default {
  name: 'profile',
  reset: () => ({
    photos: new Map(),  // user id -> {bytes, version}
    exports: 0,         // downloads of everything served
  }),
  routes: [
    ['PATCH', '/v1/me', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      const b = server.body(ctx);
      if (!b) return;
      if (typeof b.name !== 'string' || [...b.name.trim()].length > MAX_NAME) {
        return fieldProblem(server, ctx, 422, 'validation_failed', `The name can have at most ${MAX_NAME} characters.`, 'name');
      }
      user.name = b.name.trim();
      server.json(ctx, 200, accountRecord(user));
    }],
    ['PUT', '/v1/me/avatar', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      if (ctx.raw.length > MAX_PHOTO) return server.problem(ctx, 413, 'too_large', 'Payload Too Large', 'The photo is too large.');
      if (!isJpeg(ctx.raw)) return server.problem(ctx, 422, 'invalid_image', 'Unprocessable Entity', 'The photo is not a JPEG image.');
      const photos = server.areas.profile.photos;
      const version = (photos.get(user.id)?.version ?? 0) + 1;
      photos.set(user.id, { bytes: ctx.raw, version });
      // A new address for every photo, so no cache shows the old one.
      user.avatar_url = `/v1/avatars/${user.id}.jpg?v=${version}`;
      server.json(ctx, 200, accountRecord(user));
    }],
    ['DELETE', '/v1/me/avatar', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      server.areas.profile.photos.delete(user.id);
      delete user.avatar_url;
      server.noContent(ctx);
    }],
    ['GET', /^\/v1\/avatars\/([^/]+)\.jpg$/, (server, ctx, id) => {
      const photo = server.areas.profile.photos.get(id);
      if (!photo) return server.problem(ctx, 404, 'not_found', 'Not Found', 'No such photo.');
      server.send(ctx, 200, 'image/jpeg', photo.bytes);
    }],
    ['GET', '/v1/me/export', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      server.areas.profile.exports++;
      // The desktop program's page reads the file name across origins only when the header is exposed.
      server.send(ctx, 200, 'application/zip', EMPTY_ZIP, {
        'Content-Disposition': 'attachment; filename="korvel-export-2024-05-01.zip"',
        'Access-Control-Expose-Headers': 'Content-Disposition',
      });
    }],
    ['DELETE', '/v1/me', (server, ctx) => {
      const user = server.auth(ctx);
      if (!user) return;
      if (!requireStepUp(server, ctx)) return;
      const company = (server.areas.workspaces?.list ?? []).find((w) => ['admin', 'member'].includes(memberOf(w, user)?.role));
      if (company) {
        return server.problem(ctx, 403, 'company_account', 'Forbidden', `Your account belongs to ${company.name}; its owner or an admin can delete it.`);
      }
      server.state.users = server.state.users.filter((u) => u.id !== user.id);
      for (const d of server.devices.values()) if (d.user_id === user.id) d.revoked = true;
      server.noContent(ctx);
    }],
  ],
};
