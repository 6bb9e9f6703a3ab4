import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "@korvel/api-client";
import { listVaults } from "./vaults";
import { sessionStore } from "./session";

const user = { id: "u1", email: "a@b.c", name: "A" };
const vaults = [{ id: "v1", name: "Notes", updated_at: "2024-01-02T03:04:05Z" }];

beforeEach(() => sessionStore.set({ status: "signedIn", user, accessToken: "at", expiresAt: Date.now() + 600_000 }));
afterEach(() => sessionStore.set({ status: "loading" }));

const answer = (fn: () => Response | Promise<Response>) => vi.spyOn(globalThis, "fetch").mockImplementation(async () => fn());
const problem = (status: number) =>
  new Response(JSON.stringify({ type: "about:blank", title: "Error", status }), { status, headers: { "Content-Type": "application/problem+json" } });

describe("listVaults", () => {
  it("remembers each successful list and falls back to it only when the server cannot be reached", async () => {
    answer(() => new Response(JSON.stringify({ items: vaults })));
    await expect(listVaults()).resolves.toEqual({ items: vaults, offline: false });
    expect(JSON.parse(localStorage.getItem("korvel.vaults")!)).toEqual(vaults);

    answer(() => Promise.reject(new TypeError("Failed to fetch")));
    await expect(listVaults()).resolves.toEqual({ items: vaults, offline: true });
    expect(JSON.parse(localStorage.getItem("korvel.vaults")!)).toEqual(vaults);
  });

  it.each([401, 500])("raises a %i even when a list is remembered", async (status) => {
    localStorage.setItem("korvel.vaults", JSON.stringify(vaults));
    answer(() => problem(status));
    await expect(listVaults()).rejects.toBeInstanceOf(ApiError);
  });

  it("raises the network error without a remembered list, or with an unreadable one", async () => {
    answer(() => Promise.reject(new TypeError("Failed to fetch")));
    await expect(listVaults()).rejects.toBeInstanceOf(TypeError);
    localStorage.setItem("korvel.vaults", "{broken");
    await expect(listVaults()).rejects.toBeInstanceOf(TypeError);
  });
});
