import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "../platform/bridge";
import type { AppSettings, McpStatus } from "../platform/commands";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import { configureSession } from "../lib/session";
import { McpDialogBody, VaultMcpSetup } from "./McpSetup";
import { isValidPort, maskToken, portDigits, shareVault, vaultAddress } from "./mcpRules";

const ID = "0b7c6c1e-6f43-4a55-9a43-3f5b1c2d9e01";
const TOKEN = "kv_local_" + "0123456789abcdef".repeat(4);

describe("panel rules", () => {
  it.each([
    ["1023", false], ["1024", true], ["65535", true], ["65536", false], ["", false], ["8o80", false],
  ])("port %s valid: %s", (text, valid) => {
    expect(isValidPort(text)).toBe(valid);
  });

  it("keeps digits only, five at most, and hides all but nine characters of the token", () => {
    expect(portDigits("80a81")).toBe("8081");
    expect(portDigits("1234567")).toBe("12345");
    expect(maskToken(TOKEN)).toBe("kv_local_" + "•".repeat(24));
  });

  it("addresses a vault by its own port once it has one, else by its path on the main port", () => {
    const status: McpStatus = { running: true, port: 7373, vaultPorts: {}, token: TOKEN };
    expect(vaultAddress(status, ID)).toBe(`http://127.0.0.1:7373/v/${ID}/mcp`);
    expect(vaultAddress({ ...status, vaultPorts: { [ID]: 7380 } }, ID)).toBe("http://127.0.0.1:7380/mcp");
  });

  it("turns the server on when a vault is shared, and never lists a vault twice", () => {
    const mcp = { enabled: false, port: 7373, readOnly: false, excludedVaults: [ID, "b"], vaultPorts: {} };
    expect(shareVault(mcp, ID, true)).toMatchObject({ enabled: true, excludedVaults: ["b"] });
    expect(shareVault({ ...mcp, enabled: true, excludedVaults: [ID] }, ID, false)).toMatchObject({ enabled: true, excludedVaults: [ID] });
  });
});

describe("VaultMcpSetup", () => {
  let settings: AppSettings;
  let saved: AppSettings[];

  beforeEach(() => {
    saved = [];
    settings = {
      trayIcon: true, keepRunning: true, autoUpdate: true, openAtLogin: false,
      mcp: { enabled: false, port: 7373, readOnly: true, excludedVaults: [], vaultPorts: {} },
      notifications: { comment: true, share: true, mention: true, resolved: true },
    };
    setTransport(async (url, init) => {
      const command = decodeURIComponent(url.slice("ipc://localhost/".length));
      const reply = (value: unknown) => new Response(JSON.stringify(value), { headers: { "Content-Type": "application/json" } });
      switch (command) {
        case "app_settings_get":
          return reply(settings);
        case "app_settings_set":
          settings = (JSON.parse(String(init.body)) as { settings: AppSettings }).settings;
          saved.push(settings);
          return reply(settings);
        case "mcp_status":
          return reply({ running: settings.mcp.enabled, port: 7373, vaultPorts: {}, token: TOKEN, error: null });
        case "local_vaults_list":
          return reply([{ id: ID, name: "Notes", path: "/home/ada/Documents/Korvel/Notes", remoteId: null, managed: true }]);
        case "cli_path":
          return reply("/opt/korvel/korvel");
        default:
          return reply(null);
      }
    });
  });

  afterEach(() => setTransport(null));

  const show = (localId = ID) =>
    render(
      <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
        <VaultMcpSetup localId={localId} />
      </QueryClientProvider>,
    );

  it("turns the server on with the vault's switch and then shows this vault's address and set-ups", async () => {
    show();
    const share = await screen.findByRole("switch", { name: "Share Notes with AI tools" });
    expect(share.getAttribute("aria-checked")).toBe("false");
    screen.getByText("Off: AI tools cannot reach this vault through Korvel. Turning it on starts the local MCP server.");
    await userEvent.click(share);
    await screen.findByText(`Running at http://127.0.0.1:7373/v/${ID}/mcp, on this computer only.`);
    expect(saved.at(-1)!.mcp).toMatchObject({ enabled: true, excludedVaults: [] });
    // The one-vault snippet starts the companion on this folder, read-only as set.
    const claude = screen.getByText((_, el) => el?.tagName === "PRE" && el.textContent!.includes('"--vault"'));
    expect(claude.textContent).toContain('"/home/ada/Documents/Korvel/Notes",\n        "--read-only"');
    screen.getByText((_, el) => el?.className === "kv-desk-snippet__place" && el.textContent === "Address · this vault only");

    const port = screen.getByRole("textbox", { name: "This vault's port" });
    expect((port as HTMLInputElement).value).toBe("");
    await userEvent.type(port, "74x01");
    await userEvent.click(screen.getByRole("button", { name: "Use this port" }));
    await waitFor(() => expect(saved.at(-1)!.mcp.vaultPorts).toEqual({ [ID]: 7401 }));
  });

  it("says when the vault is no longer on the list", async () => {
    show("11111111-2222-4333-8444-555555555555");
    expect((await screen.findByRole("alert")).textContent).toBe("unknown vault");
  });
});

describe("McpDialogBody", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("points an account vault to the product's server by name, and its link leads to all MCP settings", async () => {
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (input: RequestInfo | URL) => {
      const url = String(input instanceof Request ? input.url : input);
      fetched.push(new URL(url).pathname);
      return new Response(JSON.stringify({ id: "r1", name: "Work" }), { headers: { "Content-Type": "application/json" } });
    });
    configureSession(null);
    let closed = 0;
    const root = createRootRoute();
    const home = createRoute({
      getParentRoute: () => root,
      path: "/",
      component: () => <McpDialogBody vaultId="r1" remoteVaultId="r1" onClose={() => void closed++} />,
    });
    const settings = createRoute({ getParentRoute: () => root, path: "/settings/$section", component: () => <p>settings page</p> });
    const router = createRouter({ routeTree: root.addChildren([home, settings]), history: createMemoryHistory({ initialEntries: ["/"] }) });
    render(
      <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
    await screen.findByText(
      "AI tools reach this vault through Korvel's MCP server, signed in to your account. Ask for Work by name, or turn on its own folder in the desktop app.",
    );
    expect(fetched).toEqual(["/v1/vaults/r1"]);
    screen.getByText("codex mcp add korvel --url https://mcp.korvel.app/mcp", { exact: false });
    await userEvent.click(screen.getByRole("link", { name: "All MCP settings" }));
    await screen.findByText("settings page");
    expect(router.state.location.pathname).toBe("/settings/ai");
    expect(closed).toBe(1);
  });
});

