// Who can open a folder or note: the private or limited notice, everyone with access and why, and
// the people it was shared with by e-mail. Managers may remove access given by a grant.
import { Button, Icon } from "@korvel/ui";
import { t } from "../../lib/messages";
import { openerDetail, openerName, personName, type PathAccess } from "./access";

export interface AccessSummaryProps {
  access: PathAccess;
  /** The signed-in person's id. */
  me: string | undefined;
  shares?: readonly string[];
  /** Offered for each opener whose access a grant gives, to those who manage it. */
  onRemove?: (grantId: string) => void;
  removing?: string | null;
}

export function AccessSummary({ access, me, shares = [], onRemove, removing }: AccessSummaryProps) {
  const first = access.openers[0];
  return (
    <>
      {access.private ? (
        <p className="kv-tools-notice">
          <Icon name="lock" />
          <span>
            {first && me !== undefined && first.id === me
              ? t("access.private.insideYou")
              : t("access.private.inside", { name: personName(first) })}
          </span>
        </p>
      ) : access.restricted ? (
        <p className="kv-tools-notice">
          <Icon name="users" />
          <span>{t("access.restricted.inside", { folder: access.restricted_at ?? "" })}</span>
        </p>
      ) : null}
      <ul className="kv-tools-list" aria-label={t("access.info.sharedWith")}>
        {access.openers.map((o, i) => (
          <li key={`${o.kind}:${o.id}:${o.grant_id ?? i}`} className="kv-tools-item">
            <span className="kv-tools-item__text">
              <span>{openerName(o, me)}</span>
              <span className="kv-tools-item__meta">
                {openerDetail(o)}
              </span>
            </span>
            {onRemove && o.grant_id && (
              <Button variant="secondary" size="sm" loading={removing === o.grant_id} onClick={() => onRemove(o.grant_id!)}>
                {t("access.dialog.remove")}
              </Button>
            )}
          </li>
        ))}
        {shares.map((email) => (
          <li key={`share:${email}`} className="kv-tools-item">
            <span className="kv-tools-item__text">
              <span>{email}</span>
              <span className="kv-tools-item__meta">
                {t("access.info.sharedByEmail")}
              </span>
            </span>
          </li>
        ))}
      </ul>
    </>
  );
}
