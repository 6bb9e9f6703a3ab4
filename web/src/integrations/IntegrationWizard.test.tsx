import { afterEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider, useQuery } from "@tanstack/react-query";
import { configureSession } from "../lib/session";
import { fakeServer, json } from "../lib/testing";
import { webhooksQuery, type Webhook } from "./api";
import { IntegrationWizard } from "./IntegrationWizard";

const KEY = "kvk_shown_once_key";
const SECRET = "kvsig_shown_once_secret";
const HOOKS = "/v1/vaults/v1/webhooks";

function zapier(over: Partial<Webhook> = {}): Webhook {
  return { id: "h1", kind: "zapier", ready: true, actions: ["create"], events: [], inbound_url: "https://api.test/v1/webhooks/h1/inbound", ...over };
}

/** The vault's list beside the wizard, as the settings page has it: it reads and refreshes the same cache. */
function ListAndWizard({ client }: { client: QueryClient }) {
  useQuery(webhooksQuery("v1"));
  return (
    <IntegrationWizard vaultId="v1" vaultName="Notes" kind="zapier" onClose={() => undefined}
      onInstalled={() => void client.invalidateQueries({ queryKey: ["webhooks", "v1"] })} />
  );
}

describe("the install wizard's secrets", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("shows the action key and the signing secret, and leaves neither in the query cache nor in storage", async () => {
    const server = fakeServer();
    let current = zapier();
    server.on("GET", HOOKS, () => json({ items: [current] }));
    server.on("POST", HOOKS, () => json({ webhook: current, action_key: KEY }, 201));
    server.on("PATCH", `${HOOKS}/h1`, (_request, body) => {
      const triggers = (body as { rotate_secret?: boolean }).rotate_secret === true;
      current = zapier(triggers ? { events: ["note.created"], url: "https://hooks.zapier.com/…" } : {});
      return json(triggers ? { webhook: current, secret: SECRET } : { webhook: current });
    });
    server.on("GET", `${HOOKS}/h1`, () => json(current));
    // The switches measure themselves; jsdom has no layout to measure.
    vi.stubGlobal("ResizeObserver", class { observe() {} unobserve() {} disconnect() {} });
    vi.stubGlobal("fetch", (input: RequestInfo | URL, init?: RequestInit) => server.fetch(new Request(input, init)));
    configureSession(null);
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const user = userEvent.setup();
    render(
      <QueryClientProvider client={client}>
        <ListAndWizard client={client} />
      </QueryClientProvider>,
    );

    await user.click(await screen.findByRole("button", { name: "Start" }));
    await screen.findByText(KEY);
    await user.click(screen.getByRole("button", { name: "Next" }));
    await screen.findByText("Step 3 of 5");
    await user.click(screen.getByRole("button", { name: "Next" }));
    await screen.findByText("Step 4 of 5");
    await user.type(screen.getByRole("textbox", { name: "Zapier URL that starts the workflow" }), "https://hooks.zapier.com/a");
    await user.click(screen.getByRole("button", { name: "Next" }));
    await screen.findByText(SECRET);
    await waitFor(() => expect(server.log.filter((r) => r.method === "GET" && r.path === HOOKS).length).toBeGreaterThan(1));

    const cached = JSON.stringify([
      client.getQueryCache().getAll().map((q) => q.state),
      client.getMutationCache().getAll().map((m) => m.state),
    ]);
    expect(cached).toContain("hooks.zapier.com");
    const kept = cached + JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });
    expect(kept).not.toContain(KEY);
    expect(kept).not.toContain(SECRET);
  });
});
