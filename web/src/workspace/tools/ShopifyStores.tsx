// The account's Shopify stores, for the integration settings: each store's state, its vault, and
// disconnecting it (the vault and its notes stay).
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { Button, Icon } from "@korvel/ui";
import { Section } from "../../components/frame";
import { formatDate, t } from "../../lib/messages";
import { ask } from "../../platform/dialogs";
import { Failure, SettingsBox } from "../../components/boxes";
import { shopifyAppListing, shopifyStoresQuery, sortStores, storeStatus, useDisconnectShopifyStore, type ShopifyStore } from "./shopify";
import "./tools.css";

function details(store: ShopifyStore): string {
  const parts = [store.shop_domain];
  if (store.owner_type === "workspace") parts.push(t("shopify.settings.workspaceOwned"));
  if (store.connected && store.connected_at) parts.push(t("shopify.settings.connectedOn", { date: formatDate(store.connected_at) }));
  return parts.join(" · ");
}

function StoreRow({ store, busy, onDisconnect }: { store: ShopifyStore; busy: boolean; onDisconnect: () => void }) {
  const status = storeStatus(store);
  return (
    <li className="kv-tools-item">
      <span className="kv-tools-item__text">
        <span>
          {store.shop_name}{" "}
          <span className={`kv-tools-badge kv-tools-badge--${status.tone}`}>
            {status.tone === "success" && <Icon name="check" size={12} />}
            {t(status.label)}
          </span>
        </span>
        <span className="kv-tools-item__meta">{details(store)}</span>
      </span>
      {store.vault_id && store.status !== "redacted" && (
        <Button variant="secondary" size="sm" asChild>
          <Link to="/vault/$vaultId/$" params={{ vaultId: store.vault_id, _splat: "" }}>
            {t("shopify.settings.openVault")}
          </Link>
        </Button>
      )}
      {store.connected && (
        <Button variant="secondary" size="sm" loading={busy} onClick={onDisconnect}>
          {t("shopify.settings.disconnect")}
        </Button>
      )}
    </li>
  );
}

export function ShopifyStores() {
  const stores = useQuery(shopifyStoresQuery);
  const disconnect = useDisconnectShopifyStore((store) => ask(t("shopify.settings.disconnectConfirm", { store: store.shop_name })));
  return (
    <Section title={t("shopify.settings.title")} description={t("shopify.settings.description")}>
      <SettingsBox>
        <Failure error={stores.error ?? disconnect.error} />
        {stores.data?.length === 0 && (
          <p className="kv-settings-text">
            {t("shopify.settings.none")}{" "}
            <a className="kv-link" href={shopifyAppListing()} target="_blank" rel="noopener noreferrer">
              {t("shopify.settings.getApp")}
            </a>
          </p>
        )}
        {stores.data && stores.data.length > 0 && (
          <ul className="kv-tools-list" aria-label={t("shopify.settings.list")}>
            {sortStores(stores.data).map((s) => (
              <StoreRow key={s.shop_domain} store={s} busy={disconnect.isPending && disconnect.variables?.shop_domain === s.shop_domain} onDisconnect={() => disconnect.mutate(s)} />
            ))}
          </ul>
        )}
      </SettingsBox>
    </Section>
  );
}
