// Shopify stores linked to the account: the one-time link from the store's app (preview, connect),
// the stores of the account, and how a store's state reads.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { ApiError, unwrap } from "@korvel/api-client";
import { api } from "../../lib/api";
import { isRecord } from "@korvel/core";
import { hasText, itemsOf, useChange } from "../../lib/queries";
import type { MessageKey } from "../../lib/messages";

export interface ShopifyOwner {
  type: "user" | "workspace";
  id: string;
  name: string;
}

export interface ShopifyLinkPreview {
  shop_name: string;
  shop_domain: string;
  connected_to?: string;
  owners: ShopifyOwner[];
}

export interface ShopifyStore {
  shop_domain: string;
  shop_name: string;
  status: string;
  connected: boolean;
  connected_at?: string;
  owner_type: "user" | "workspace";
  vault_id?: string;
}

/** The listing of the app in Shopify's app store, behind "Get Korvel for Shopify"; a build setting. */
export const shopifyAppListing = (): string => import.meta.env.VITE_KORVEL_SHOPIFY_APP_URL || "https://apps.shopify.com/korvel";

export const ownerKey = (owner: Pick<ShopifyOwner, "type" | "id">): string => `${owner.type}:${owner.id}`;

export function ownerFromKey(owners: readonly ShopifyOwner[], key: string | undefined): ShopifyOwner | undefined {
  return key === undefined ? undefined : owners.find((o) => ownerKey(o) === key);
}

/** The person's own account when offered, else the first choice. */
export function defaultOwner(owners: readonly ShopifyOwner[]): ShopifyOwner | undefined {
  return owners.find((o) => o.type === "user") ?? owners[0];
}

/** A link that expired or was used: the server's code for it, or a 404 that names no code. */
export function isLinkInvalid(error: unknown): boolean {
  if (!(error instanceof ApiError)) return false;
  return error.problem.code === "shopify_link_invalid" || (error.status === 404 && !error.problem.code);
}

export type StoreTone = "success" | "warning" | "muted";

export function storeStatus(store: Pick<ShopifyStore, "status" | "connected">): { label: MessageKey; tone: StoreTone } {
  if (store.status === "redacted") return { label: "shopify.status.redacted", tone: "muted" };
  if (store.status === "uninstalled") return { label: "shopify.status.uninstalled", tone: "warning" };
  return store.connected ? { label: "shopify.status.connected", tone: "success" } : { label: "shopify.status.notConnected", tone: "muted" };
}

let collator: Intl.Collator | null = null;

/** Connected stores first, then by name as the person's language sorts. */
export function sortStores<T extends Pick<ShopifyStore, "connected" | "shop_name">>(stores: readonly T[]): T[] {
  collator ??= new Intl.Collator();
  return [...stores].sort((a, b) => Number(b.connected) - Number(a.connected) || collator!.compare(a.shop_name, b.shop_name));
}

const isOwner = (v: unknown) => isRecord(v) && hasText(v, "type", "id", "name");
const isPreview = (v: unknown): v is ShopifyLinkPreview =>
  isRecord(v) && hasText(v, "shop_name", "shop_domain") && Array.isArray(v.owners) && v.owners.every(isOwner);
const isStore = (v: unknown) => isRecord(v) && hasText(v, "shop_domain", "shop_name", "status", "owner_type") && typeof v.connected === "boolean";

export const shopifyLinkQuery = (code: string) =>
  queryOptions({
    queryKey: ["shopify-link", code],
    queryFn: async () => unwrap(await api.GET("/v1/shopify-links/{code}", { params: { path: { code } } }), isPreview),
    retry: false,
    staleTime: Infinity,
  });

export const shopifyStoresQuery = queryOptions({
  queryKey: ["shopify-stores"],
  queryFn: async () => unwrap(await api.GET("/v1/me/shopify-stores"), itemsOf<ShopifyStore>(isStore)).items,
});

export async function connectShopifyStore(code: string, owner: ShopifyOwner): Promise<{ vault_id?: string }> {
  return unwrap(
    await api.POST("/v1/shopify-links/{code}", { params: { path: { code } }, body: { owner_type: owner.type, owner_id: owner.id } }),
    (v): v is { vault_id?: string } => isRecord(v),
  );
}

export async function disconnectShopifyStore(domain: string): Promise<void> {
  unwrap(await api.DELETE("/v1/me/shopify-stores/{shop_domain}", { params: { path: { shop_domain: domain } } }));
}

/** Connects the store of a link code to the chosen owner. */
export const useConnectShopifyStore = (code: string) => useChange({ mutationFn: (owner: ShopifyOwner) => connectShopifyStore(code, owner) });

/** Disconnects a store once `confirm` agrees; the stores are read again before the change resolves. */
export function useDisconnectShopifyStore(confirm: (store: ShopifyStore) => Promise<boolean>) {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (store: ShopifyStore) => {
      if (!(await confirm(store))) return;
      await disconnectShopifyStore(store.shop_domain);
      await client.invalidateQueries({ queryKey: shopifyStoresQuery.queryKey });
    },
  });
}
