import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { workspacesQuery } from "../../lib/queries";
import { VaultMenu } from "./VaultMenu";

function renderRow(vault: { id: string; name: string; workspace_id?: string }, role?: string) {
  const client = new QueryClient();
  if (role) client.setQueryData(workspacesQuery.queryKey, [{ id: "w1", name: "Acme", role }]);
  render(
    <QueryClientProvider client={client}>
      <VaultMenu vault={vault}>
        <a href="#v">{vault.name}</a>
      </VaultMenu>
    </QueryClientProvider>,
  );
  fireEvent.contextMenu(screen.getByText(vault.name));
}

describe("vault menu", () => {
  it.each([
    ["a personal vault", { id: "v1", name: "Notes" }, undefined, ["Rename…", "Delete vault…"]],
    ["a workspace vault of a member", { id: "v2", name: "Team", workspace_id: "w1" }, "member", ["Rename…", "Manage access…", "Delete vault…"]],
    ["a workspace vault of a guest", { id: "v2", name: "Team", workspace_id: "w1" }, "guest", []],
  ])("offers on %s: %j", (_what, vault, role, entries) => {
    renderRow(vault, role);
    expect(screen.queryAllByRole("menuitem").map((item) => item.textContent)).toEqual(entries);
  });
});
