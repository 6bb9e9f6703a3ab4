import { describe, expect, it } from "vitest";
import { ApiError } from "@korvel/api-client";
import { defaultOwner, isLinkInvalid, ownerFromKey, ownerKey, sortStores, storeStatus, type ShopifyOwner } from "./shopify";

const W: ShopifyOwner = { type: "workspace", id: "w1", name: "Acme" };
const U: ShopifyOwner = { type: "user", id: "u1", name: "Ada" };
const problem = (status: number, code?: string) => new ApiError({ type: "about:blank", title: "x", status, ...(code ? { code } : {}) });

describe("owner choices", () => {
  it("prefers the person's own account, else the first choice", () => {
    expect(defaultOwner([W, U])).toBe(U);
    expect(defaultOwner([W])).toBe(W);
    expect(defaultOwner([])).toBeUndefined();
  });

  it("finds a choice by its key", () => {
    expect(ownerKey(W)).toBe("workspace:w1");
    expect(ownerFromKey([W, U], "user:u1")).toBe(U);
    expect(ownerFromKey([W, U], "user:w1")).toBeUndefined();
  });
});

it.each([
  [problem(410, "shopify_link_invalid"), true],
  [problem(404), true],
  [problem(404, "not_found"), false],
  [problem(403, "shopify_owner_not_allowed"), false],
  [new TypeError("offline"), false],
])("a failure %# tells an expired link: %s", (error, invalid) => {
  expect(isLinkInvalid(error)).toBe(invalid);
});

it.each([
  [{ status: "redacted", connected: true }, "shopify.status.redacted", "muted"],
  [{ status: "uninstalled", connected: true }, "shopify.status.uninstalled", "warning"],
  [{ status: "installed", connected: true }, "shopify.status.connected", "success"],
  [{ status: "installed", connected: false }, "shopify.status.notConnected", "muted"],
])("a store %j reads %s", (store, label, tone) => {
  expect(storeStatus(store)).toEqual({ label, tone });
});

it("lists connected stores first, each group by name", () => {
  const s = (shop_name: string, connected: boolean) => ({ shop_name, connected });
  expect(sortStores([s("Zed", true), s("apple", false), s("Beta", true), s("Alpha", false)]).map((x) => x.shop_name)).toEqual(["Beta", "Zed", "Alpha", "apple"]);
});
