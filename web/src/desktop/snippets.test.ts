import { describe, expect, it } from "vitest";
import { appVaultsSnippet, localHttpSnippets, localSnippets, remoteSnippets, serverKey, shellQuote } from "./snippets";

const TOKEN = "kv_local_" + "0123456789abcdef".repeat(4);

describe("serverKey", () => {
  it.each([
    ["Café Notes", "korvel-cafe-notes"],
    ["***", "korvel-vault"],
    ["--Work--", "korvel-work"],
    ["", "korvel-vault"],
    ["Ｗｏｒｋ ２０２５", "korvel-work-2025"],
    ["Notes/2025 (Q1)", "korvel-notes-2025-q1"],
    ["日本語", "korvel-vault"],
  ])("%s → %s", (name, key) => {
    expect(serverKey(name)).toBe(key);
  });
});

describe("shellQuote", () => {
  it.each([
    ["/home/ada/Documents/Korvel/Notes", "/home/ada/Documents/Korvel/Notes"],
    ["user@host:8080/a_b.c-d", "user@host:8080/a_b.c-d"],
    ["/home/ada/My Notes", "'/home/ada/My Notes'"],
    ["/home/ada/Ada's notes", "'/home/ada/Ada'\\''s notes'"],
    ["", "''"],
    ["$(rm -rf ~)", "'$(rm -rf ~)'"],
  ])("%s", (word, quoted) => {
    expect(shellQuote(word)).toBe(quoted);
  });
});

describe("local HTTP snippets", () => {
  it("gives each client its text, byte for byte", () => {
    const snippets = localHttpSnippets("http://127.0.0.1:7373/mcp", TOKEN, "Work Notes");
    expect(snippets.map((s) => [s.client, s.where, s.kind])).toEqual([
      ["Claude Code", "Terminal", "command"],
      ["Cursor", "~/.cursor/mcp.json", "json"],
      ["VS Code", ".vscode/mcp.json", "json"],
      ["Codex", "~/.codex/config.toml", "toml"],
      ["Windsurf", "~/.codeium/windsurf/mcp_config.json", "json"],
    ]);
    const [code, cursor, vscode, codex, windsurf] = snippets.map((s) => s.text);
    expect(code).toBe(
      `claude mcp add --transport http korvel-work-notes http://127.0.0.1:7373/mcp --header 'Authorization: Bearer ${TOKEN}'`,
    );
    expect(cursor).toBe(
      `{\n  "mcpServers": {\n    "korvel-work-notes": {\n      "url": "http://127.0.0.1:7373/mcp",\n` +
        `      "headers": {\n        "Authorization": "Bearer ${TOKEN}"\n      }\n    }\n  }\n}`,
    );
    expect(vscode).toBe(
      `{\n  "servers": {\n    "korvel-work-notes": {\n      "type": "http",\n      "url": "http://127.0.0.1:7373/mcp",\n` +
        `      "headers": {\n        "Authorization": "Bearer ${TOKEN}"\n      }\n    }\n  }\n}`,
    );
    expect(codex).toBe(
      `[mcp_servers.korvel-work-notes]\nurl = "http://127.0.0.1:7373/mcp"\nhttp_headers = { Authorization = "Bearer ${TOKEN}" }`,
    );
    expect(windsurf).toBe(
      `{\n  "mcpServers": {\n    "korvel-work-notes": {\n      "serverUrl": "http://127.0.0.1:7373/mcp",\n` +
        `      "headers": {\n        "Authorization": "Bearer ${TOKEN}"\n      }\n    }\n  }\n}`,
    );
  });

  it("quotes a token that holds a single quote in the command, and escapes it in JSON and TOML", () => {
    const [code, cursor, , codex] = localHttpSnippets("http://127.0.0.1:7373/mcp", `a'b"c`, "x").map((s) => s.text);
    expect(code).toBe(`claude mcp add --transport http korvel-x http://127.0.0.1:7373/mcp --header 'Authorization: Bearer a'\\''b"c'`);
    expect(cursor).toContain(`"Authorization": "Bearer a'b\\"c"`);
    expect(codex).toContain(`http_headers = { Authorization = "Bearer a'b\\"c" }`);
  });
});

describe("Claude Desktop snippets", () => {
  it("starts the companion on one vault, with --read-only when asked", () => {
    expect(localSnippets("/opt/korvel/korvel", "/home/ada/Documents/Korvel/My Notes", "My Notes", true)).toEqual({
      client: "Claude Desktop",
      where: "Settings → Developer → Edit Config (claude_desktop_config.json)",
      kind: "json",
      text:
        `{\n  "mcpServers": {\n    "korvel-my-notes": {\n      "command": "/opt/korvel/korvel",\n      "args": [\n` +
        `        "mcp",\n        "--vault",\n        "/home/ada/Documents/Korvel/My Notes",\n        "--read-only"\n` +
        `      ]\n    }\n  }\n}`,
    });
    expect(localSnippets("/k", "/v", "v", false).text).not.toContain("read-only");
  });

  it("starts the companion over every vault, with -read-only when asked", () => {
    expect(appVaultsSnippet("/opt/korvel/korvel", true).text).toBe(
      `{\n  "mcpServers": {\n    "korvel": {\n      "command": "/opt/korvel/korvel",\n      "args": [\n` +
        `        "mcp",\n        "-app-vaults",\n        "-read-only"\n      ]\n    }\n  }\n}`,
    );
    expect(appVaultsSnippet("/k", false).text).toBe(
      `{\n  "mcpServers": {\n    "korvel": {\n      "command": "/k",\n      "args": [\n        "mcp",\n        "-app-vaults"\n      ]\n    }\n  }\n}`,
    );
  });
});

describe("remote snippets", () => {
  it("gives each client its place and text, byte for byte", () => {
    const address = "https://mcp.korvel.app/mcp";
    expect(remoteSnippets(address)).toEqual([
      { client: "Claude", where: "Settings → Connectors → Add custom connector", kind: "command", text: address },
      {
        client: "ChatGPT",
        where: "Settings → Apps & Connectors → Advanced settings → Developer mode, then Create",
        kind: "command",
        text: address,
      },
      { client: "Claude Code", where: "Terminal", kind: "command", text: "claude mcp add --transport http korvel https://mcp.korvel.app/mcp" },
      {
        client: "Codex",
        where: "Terminal (then sign in to Korvel)",
        kind: "command",
        text: "codex mcp add korvel --url https://mcp.korvel.app/mcp\ncodex mcp login korvel",
      },
      { client: "Cursor", where: "~/.cursor/mcp.json", kind: "json", text: `{\n  "mcpServers": {\n    "korvel": {\n      "url": "${address}"\n    }\n  }\n}` },
      {
        client: "VS Code",
        where: ".vscode/mcp.json",
        kind: "json",
        text: `{\n  "servers": {\n    "korvel": {\n      "type": "http",\n      "url": "${address}"\n    }\n  }\n}`,
      },
    ]);
  });
});
