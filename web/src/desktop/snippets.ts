// Ready-to-paste configuration for AI clients: the local MCP server over HTTP with its token, the
// companion started by the client itself, and the product's remote MCP server. The texts are
// exactly what each client's settings expect, so they are built here and nowhere else. The client
// names and places name other programs' own menus and files, and stay as those programs spell them.

export type SnippetKind = "json" | "toml" | "command";

export interface Snippet {
  client: string;
  where: string;
  kind: SnippetKind;
  text: string;
}

const TERMINAL = "Terminal";
const CLAUDE_DESKTOP_PLACE = "Settings → Developer → Edit Config (claude_desktop_config.json)";

/** The key a server is entered under in a client's configuration, made from a vault's name. */
export function serverKey(name: string): string {
  const slug = name
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
  return slug === "" ? "korvel-vault" : `korvel-${slug}`;
}

const PLAIN_WORD = /^[A-Za-z0-9_./:@-]+$/;

/** One word for a POSIX shell: plain words stay, others go in single quotes. */
export function shellQuote(word: string): string {
  return PLAIN_WORD.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`;
}

export function shellCommand(words: readonly string[]): string {
  return words.map(shellQuote).join(" ");
}

const pretty = (value: unknown) => JSON.stringify(value, null, 2);

/** The local server at one address, for the clients that speak HTTP with a bearer token. */
export function localHttpSnippets(address: string, token: string, name: string): Snippet[] {
  const key = serverKey(name);
  const headers = { Authorization: `Bearer ${token}` };
  return [
    {
      client: "Claude Code",
      where: TERMINAL,
      kind: "command",
      text: shellCommand(["claude", "mcp", "add", "--transport", "http", key, address, "--header", `Authorization: Bearer ${token}`]),
    },
    { client: "Cursor", where: "~/.cursor/mcp.json", kind: "json", text: pretty({ mcpServers: { [key]: { url: address, headers } } }) },
    {
      client: "VS Code",
      where: ".vscode/mcp.json",
      kind: "json",
      text: pretty({ servers: { [key]: { type: "http", url: address, headers } } }),
    },
    {
      client: "Codex",
      where: "~/.codex/config.toml",
      kind: "toml",
      text: [
        `[mcp_servers.${key}]`,
        `url = ${JSON.stringify(address)}`,
        `http_headers = { Authorization = ${JSON.stringify(`Bearer ${token}`)} }`,
      ].join("\n"),
    },
    {
      client: "Windsurf",
      where: "~/.codeium/windsurf/mcp_config.json",
      kind: "json",
      text: pretty({ mcpServers: { [key]: { serverUrl: address, headers } } }),
    },
  ];
}

/** Claude Desktop starts the companion itself, on one vault's folder. */
export function localSnippets(cliPath: string, folder: string, name: string, readOnly: boolean): Snippet {
  const args = ["mcp", "--vault", folder, ...(readOnly ? ["--read-only"] : [])];
  return {
    client: "Claude Desktop",
    where: CLAUDE_DESKTOP_PLACE,
    kind: "json",
    text: pretty({ mcpServers: { [serverKey(name)]: { command: cliPath, args } } }),
  };
}

/** Claude Desktop starts the companion over every vault of the desktop program. */
export function appVaultsSnippet(cliPath: string, readOnly: boolean): Snippet {
  const args = ["mcp", "-app-vaults", ...(readOnly ? ["-read-only"] : [])];
  return {
    client: "Claude Desktop",
    where: CLAUDE_DESKTOP_PLACE,
    kind: "json",
    text: pretty({ mcpServers: { korvel: { command: cliPath, args } } }),
  };
}

/** The product's remote server, which clients reach with their own OAuth sign-in. */
export function remoteSnippets(address: string): Snippet[] {
  return [
    { client: "Claude", where: "Settings → Connectors → Add custom connector", kind: "command", text: address },
    {
      client: "ChatGPT",
      where: "Settings → Apps & Connectors → Advanced settings → Developer mode, then Create",
      kind: "command",
      text: address,
    },
    { client: "Claude Code", where: TERMINAL, kind: "command", text: `claude mcp add --transport http korvel ${address}` },
    {
      client: "Codex",
      where: "Terminal (then sign in to Korvel)",
      kind: "command",
      text: `codex mcp add korvel --url ${address}\ncodex mcp login korvel`,
    },
    { client: "Cursor", where: "~/.cursor/mcp.json", kind: "json", text: pretty({ mcpServers: { korvel: { url: address } } }) },
    {
      client: "VS Code",
      where: ".vscode/mcp.json",
      kind: "json",
      text: pretty({ servers: { korvel: { type: "http", url: address } } }),
    },
  ];
}
