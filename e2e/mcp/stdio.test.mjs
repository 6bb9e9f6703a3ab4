// The companion's MCP server over standard input and output, driven by the official SDK client.
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ResourceUpdatedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import {
  ALL_TOOLS, cancelSearchMidway, eventually, removeAll, runCompanion, slowSearchVault, startCompanion, stdioClient,
  tempVault, writeNote,
} from './harness.mjs';

const structured = (r) => {
  assert.ok(!r.isError, JSON.stringify(r));
  assert.deepEqual(JSON.parse(r.content[0].text), r.structuredContent);
  return r.structuredContent;
};
const errorText = (r) => {
  assert.equal(r.isError, true, JSON.stringify(r));
  return r.content[0].text;
};

describe('korvel mcp -vault (stdio)', () => {
  let dir;
  let client;
  before(async () => {
    dir = tempVault({
      'Projects/Apollo.md': '---\nstatus: active\n---\n# Apollo\nLaunch plan #space\nSee [[Hub]]\n',
      'Hub.md': '# Hub\nLinks: [[Apollo]] and [[Missing]]\n',
      'Templates/Meeting.md': '# {{title}}\nDate: {{date}} {{time}}\n',
    });
    client = await stdioClient(['-vault', dir]);
  });
  after(async () => {
    await client?.close();
    removeAll(dir);
  });

  test('handshake', () => {
    const info = client.getServerVersion();
    assert.equal(info.name, 'korvel');
    assert.equal(info.title, 'Korvel');
    assert.ok(info.version.length > 0);
    const instructions = client.getInstructions();
    assert.ok(instructions.startsWith('Korvel is a Markdown notes app.'));
    assert.equal(instructions.split('\n').length, 6);
    const caps = client.getServerCapabilities();
    assert.equal(caps.resources.subscribe, true);
    assert.ok(caps.tools);
    assert.ok(caps.prompts);
  });

  test('catalogue', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ALL_TOOLS);
    const read = tools.find((t) => t.name === 'read_note');
    assert.deepEqual(read.annotations, { readOnlyHint: true, openWorldHint: false });
    assert.deepEqual(read.inputSchema.required, ['path']);
    assert.equal(tools.find((t) => t.name === 'delete_note').annotations.destructiveHint, true);
  });

  test('every tool on its main path', async () => {
    const call = (name, args = {}) => client.callTool({ name, arguments: args });
    assert.deepEqual(structured(await call('list_vaults')).vaults.map((v) => v.id), ['local']);
    assert.deepEqual(structured(await call('list_notes')).notes.map((n) => n.path),
      ['Hub.md', 'Projects/Apollo.md', 'Templates/Meeting.md']);
    assert.equal(structured(await call('search_notes', { query: 'launch' })).results[0].path, 'Projects/Apollo.md');
    const apollo = structured(await call('read_note', { path: 'Projects/Apollo.md' }));
    assert.deepEqual(apollo.front_matter, { status: 'active' });
    assert.deepEqual(apollo.backlinks, [{ path: 'Hub.md', line: 2, text: 'Links: [[Apollo]] and [[Missing]]' }]);
    assert.equal(structured(await call('get_backlinks', { path: 'Hub.md' })).backlinks[0].path, 'Projects/Apollo.md');
    const out = structured(await call('get_outgoing_links', { path: 'Hub.md' })).links;
    assert.deepEqual(out.map((l) => l.resolved_path ?? null), ['Projects/Apollo.md', null]);
    assert.deepEqual(structured(await call('list_tags')).tags, [{ tag: 'space', notes: 1 }]);
    assert.equal(structured(await call('list_templates')).templates[0].path, 'Templates/Meeting.md');

    const created = structured(await call('create_note', { path: 'Inbox/Idea.md', content: '# Idea\n' }));
    const updated = structured(await call('update_note',
      { path: 'Inbox/Idea.md', content: '# Idea\n## Log\n', base_version_id: created.version }));
    structured(await call('patch_note', { path: 'Inbox/Idea.md', operation: 'append', target_type: 'heading',
      target: 'Log', content: '- first' }));
    assert.equal(readFileSync(join(dir, 'Inbox/Idea.md'), 'utf8'), '# Idea\n## Log\n- first\n');
    assert.match(errorText(await call('update_note',
      { path: 'Inbox/Idea.md', content: 'x', base_version_id: updated.version })), /changed since base_version_id/);
    structured(await call('move_note', { path: 'Inbox/Idea.md', new_path: 'Archive/Idea.md' }));
    assert.deepEqual(structured(await call('delete_note', { path: 'Archive/Idea.md' })), { deleted: 'Archive/Idea.md' });

    const fromTemplate = structured(await call('create_note_from_template', { template: 'Meeting', timezone: 'UTC' }));
    assert.equal(fromTemplate.path, 'Meeting.md');
    assert.match(fromTemplate.content, /^# Meeting\nDate: \d{4}-\d\d-\d\d \d\d:\d\d\n$/);
    assert.equal(structured(await call('create_folder', { path: '/Ideas/' })).note.path, 'Ideas/Untitled.md');
    assert.deepEqual(structured(await call('move_folder', { path: 'Ideas', new_path: 'Old/Ideas' })),
      { folder: 'Old/Ideas', files: 1 });
    assert.deepEqual(structured(await call('delete_folder', { path: 'Old' })), { folder: 'Old', files: 1 });
    assert.equal(structured(await call('create_template', { template: 'Daily', content: '{{date}}' })).path,
      'Templates/Daily.md');
    structured(await call('update_template', { template: 'Daily', content: '# {{date}}' }));
    assert.equal(readFileSync(join(dir, 'Templates/Daily.md'), 'utf8'), '# {{date}}');
    assert.deepEqual(structured(await call('delete_template', { template: 'Daily' })), { deleted: 'Templates/Daily.md' });
  });

  test('tool errors and refused arguments', async () => {
    assert.equal(errorText(await client.callTool({ name: 'read_note', arguments: { path: 'Nope.md' } })),
      'no note at "Nope.md"; use list_notes or search_notes to find it');
    assert.equal(errorText(await client.callTool({ name: 'list_notes', arguments: { sort: 'Recent' } })),
      'sort must be path or recent');
    // A missing required key never reaches the handler.
    await assert.rejects(client.callTool({ name: 'read_note', arguments: {} }), /path/);
    await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }));
  });

  test('note resource, subscriptions and notifications', async () => {
    const { resourceTemplates } = await client.listResourceTemplates();
    assert.deepEqual(resourceTemplates.map((t) => t.uriTemplate), ['korvel://vault/{vault_id}/{+path}']);
    const uri = 'korvel://vault/local/Projects/Apollo.md';
    const read = await client.readResource({ uri });
    assert.equal(read.contents[0].mimeType, 'text/markdown');
    assert.match(read.contents[0].text, /# Apollo/);
    await assert.rejects(client.readResource({ uri: 'korvel://vault/local/Gone.md' }),
      (e) => e.code === -32602 && /Resource not found/.test(e.message));
    await assert.rejects(client.subscribeResource({ uri: 'korvel://vault/local/Gone.md' }), /no note at "Gone.md"/);

    const seen = [];
    client.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => seen.push(n.params.uri));
    await client.subscribeResource({ uri });
    writeNote(dir, 'Projects/Apollo.md', '# Apollo\nchanged once\n');
    writeNote(dir, 'Projects/Apollo.md', '# Apollo\nchanged twice\n');
    writeNote(dir, 'Hub.md', 'not subscribed\n');
    assert.ok(await eventually(() => seen.length > 0));
    await new Promise((r) => setTimeout(r, 400));
    assert.deepEqual(seen, [uri]);
    await client.unsubscribeResource({ uri });
  });

  test('prompts', async () => {
    const { prompts } = await client.listPrompts();
    assert.deepEqual(prompts.map((p) => p.name), ['daily_note', 'summarize_folder']);
    const daily = await client.getPrompt({ name: 'daily_note', arguments: { date: '2026-10-04' } });
    assert.equal(daily.description, 'Daily note for 2026-10-04');
    assert.match(daily.messages[0].content.text, /^Work on my daily note for 2026-10-04 in Korvel\./);
    await assert.rejects(client.getPrompt({ name: 'daily_note', arguments: { date: '2026-13-01' } }),
      /date must look like 2026-10-04/);
    const sum = await client.getPrompt({ name: 'summarize_folder', arguments: { folder: 'Projects/' } });
    assert.equal(sum.description, 'Summary of Projects');
  });

  test('concurrent calls in one session', async () => {
    const calls = [];
    for (let i = 0; i < 20; i++) {
      calls.push(client.callTool({ name: 'patch_note',
        arguments: { path: 'Hub.md', operation: 'append', content: `- line ${i}` } }));
      calls.push(client.callTool({ name: 'read_note', arguments: { path: 'Projects/Apollo.md' } }));
    }
    const results = await Promise.all(calls);
    const ok = results.filter((r, i) => i % 2 === 0 && !r.isError).length;
    const text = readFileSync(join(dir, 'Hub.md'), 'utf8');
    assert.equal(text.split('\n').filter((l) => l.startsWith('- line ')).length, ok);
    assert.ok(results.filter((r, i) => i % 2 === 1).every((r) => !r.isError));
  });
});

describe('korvel mcp cancelled calls (stdio)', () => {
  test('a cancelled call is not answered, stops, and the session goes on', async () => {
    const vault = slowSearchVault();
    const client = await stdioClient(['-vault', vault.dir]);
    try {
      await cancelSearchMidway(client, client.transport.pid, vault);
    } finally {
      await client.close();
      removeAll(vault.dir);
    }
  });
});

describe('korvel mcp modes and exits', () => {
  test('read-only offers the eight read tools', async () => {
    const dir = tempVault({ 'A.md': 'a' });
    const client = await stdioClient(['-vault', dir, '-read-only']);
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ALL_TOOLS.slice(0, 8));
    await client.close();
    removeAll(dir);
  });

  test('-app-vaults serves the desktop app vaults that are not excluded', async () => {
    const config = tempVault();
    const one = tempVault({ 'One.md': '1' });
    const two = tempVault({ 'Two.md': '2' });
    const appDir = join(config, process.env.KORVEL_APP_IDENTIFIER ?? 'app.korvel.desktop');
    writeNote(appDir, 'vaults.json', JSON.stringify([
      { id: 'v1', name: 'One', path: one, remoteId: null, managed: false },
      { id: 'v2', name: 'Two', path: two, remoteId: null, managed: false },
      { id: 'v3', name: 'Gone', path: join(config, 'gone'), remoteId: null, managed: false },
    ]));
    writeNote(appDir, 'settings.json', JSON.stringify({ mcp: { excludedVaults: ['v2'] } }));
    const client = await stdioClient(['-app-vaults'], { XDG_CONFIG_HOME: config });
    const r = await client.callTool({ name: 'list_vaults', arguments: {} });
    assert.deepEqual(r.structuredContent.vaults, [{ id: 'v1', name: 'One' }]);
    await client.close();

    writeNote(appDir, 'settings.json', JSON.stringify({ mcp: { excludedVaults: ['v1', 'v2'] } }));
    const ended = await runCompanion(['mcp', '-app-vaults'], { XDG_CONFIG_HOME: config });
    assert.equal(ended.code, 1);
    assert.equal(ended.stderr, 'korvel: the Korvel desktop app has no vault folders for AI tools yet\n');
    assert.equal(existsSync(one), true);
    removeAll(config, one, two);
  });

  test('ends with 0 when standard input closes, 1 with a message on start-up errors', async () => {
    const dir = tempVault();
    const ok = await runCompanion(['mcp', '-vault', dir]);
    assert.equal(ok.code, 0);
    for (const signal of ['SIGTERM', 'SIGINT']) {
      const c = startCompanion(['mcp', '-vault', dir]);
      // Signal only once the server answers, so the signal handling is in place on a loaded machine.
      const answered = new Promise((resolve) => {
        let out = '';
        c.child.stdout.on('data', (chunk) => {
          out += chunk;
          if (out.includes('\n')) resolve();
        });
      });
      c.child.stdin.write('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
      await answered;
      c.child.kill(signal);
      const ended = await c.exited;
      assert.equal(ended.code, 0, `${signal}: ${ended.stderr}`);
    }
    const usage = await runCompanion(['mcp']);
    assert.equal(usage.code, 1);
    assert.equal(usage.stderr, 'korvel: usage: korvel mcp -vault DIR [-read-only], or korvel mcp -app-vaults\n');
    const missing = await runCompanion(['mcp', '-vault', join(dir, 'nope')]);
    assert.equal(missing.code, 1);
    assert.match(missing.stderr, /^korvel: /);
    removeAll(dir);
  });
});
