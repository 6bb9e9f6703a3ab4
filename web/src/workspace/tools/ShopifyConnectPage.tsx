// Where the Korvel app in Shopify sends a merchant: connect the store to their own account or to a
// workspace they run. The link's one-time code leaves the address bar and the history once read.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate, useSearch } from "@tanstack/react-router";
import { Button, Spinner } from "@korvel/ui";
import { AuthLayout } from "../../components/auth/AuthLayout";
import { FormAlert } from "../../components/auth/FormAlert";
import { useAddressToken } from "../../components/auth/useAddressToken";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { defaultOwner, isLinkInvalid, ownerFromKey, ownerKey, shopifyLinkQuery, useConnectShopifyStore, type ShopifyOwner } from "./shopify";
import "./tools.css";

function ownerLabel(owner: ShopifyOwner): string {
  return owner.type === "user"
    ? `${t("shopify.connect.personal")} · ${owner.name}`
    : `${owner.name} · ${t("shopify.connect.workspace")}`;
}

function linkFailure(error: unknown): string {
  return isLinkInvalid(error) ? t("error.shopify_link_invalid") : errorMessage(error);
}

export function ShopifyConnectPage() {
  const search = useSearch({ from: "/connect/shopify" });
  const [code] = useAddressToken("code", search.code);
  const navigate = useNavigate();
  const preview = useQuery({ ...shopifyLinkQuery(code ?? ""), enabled: code !== undefined });
  const [chosen, setChosen] = useState<string | undefined>(undefined);
  const connect = useConnectShopifyStore(code!);

  if (code === undefined || preview.isError) {
    return (
      <AuthLayout title={t("shopify.connect.cannot")}>
        <FormAlert tone="error">{code === undefined ? t("shopify.connect.noCode") : linkFailure(preview.error)}</FormAlert>
      </AuthLayout>
    );
  }
  if (!preview.data) {
    return (
      <AuthLayout title={t("shopify.connect.title")}>
        <p role="status" className="kv-auth__center">
          <Spinner size="lg" />
          <span className="kv-auth__text">{t("shopify.connect.loading")}</span>
        </p>
      </AuthLayout>
    );
  }
  if (connect.isSuccess) {
    const vaultId = connect.data.vault_id;
    return (
      <AuthLayout title={t("shopify.connect.doneTitle")}>
        <p className="kv-auth__text">{t("shopify.connect.done")}</p>
        {vaultId && (
          <Button asChild>
            <Link to="/vault/$vaultId/$" params={{ vaultId, _splat: "" }}>
              {t("shopify.connect.openVault")}
            </Link>
          </Button>
        )}
      </AuthLayout>
    );
  }

  const store = preview.data;
  const selected = ownerFromKey(store.owners, chosen) ?? defaultOwner(store.owners);
  // A link refused as expired or used stays refused on this page.
  const dead = connect.isError && isLinkInvalid(connect.error);
  const cancel = () => {
    // The app in Shopify opened this tab; where the browser keeps it open, go to the start page.
    window.close();
    setTimeout(() => {
      if (!window.closed) void navigate({ to: "/" });
    }, 0);
  };
  return (
    <AuthLayout title={t("shopify.connect.title")}>
      <div className="kv-tools-stack">
        {connect.isError && <FormAlert tone="error">{linkFailure(connect.error)}</FormAlert>}
        <div className="kv-tools-card kv-tools-store">
          <span className="kv-tools-item__meta">{t("shopify.connect.store")}</span>
          <strong>{store.shop_name}</strong>
          <span className="kv-tools-item__meta">{store.shop_domain}</span>
        </div>
        {store.connected_to && <FormAlert tone="info">{t("shopify.connect.movingWarning", { account: store.connected_to })}</FormAlert>}
        {store.owners.length === 0 ? (
          <p className="kv-auth__text">{t("shopify.connect.noOwners")}</p>
        ) : (
          <fieldset className="kv-tools-choices">
            <legend>{t("shopify.connect.owner")}</legend>
            {store.owners.map((owner) => (
              <label key={ownerKey(owner)}>
                <input
                  type="radio"
                  name="owner"
                  value={ownerKey(owner)}
                  checked={selected !== undefined && ownerKey(selected) === ownerKey(owner)}
                  onChange={() => setChosen(ownerKey(owner))}
                />
                {ownerLabel(owner)}
              </label>
            ))}
          </fieldset>
        )}
        <p className="kv-tools-muted">{t("shopify.connect.explain", { vault: t("shopify.vaultName", { store: store.shop_name }) })}</p>
        <div className="kv-tools-row">
          <Button disabled={!selected || dead} loading={connect.isPending} onClick={() => selected && connect.mutate(selected)}>
            {t("shopify.connect.connect")}
          </Button>
          <Button variant="secondary" disabled={connect.isPending} onClick={cancel}>
            {t("shopify.connect.cancel")}
          </Button>
        </div>
      </div>
    </AuthLayout>
  );
}
