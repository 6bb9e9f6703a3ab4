// The two boxes that show a secret the server made, once: the action key a service calls with, and
// the signing secret that signs triggers. They get the value from the dialog that holds it in its
// own state; nothing here keeps it anywhere else.
import type { ReactNode } from "react";
import { t } from "../lib/messages";
import type { Webhook } from "./api";
import { CopyField } from "../components/copy";
import { COPYING } from "./parts";
import { curlExample, shortcutsExample, urlWithKey } from "./rules";

function SecretBox({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  return (
    <section className="kv-int-secret" aria-label={title}>
      <h4 className="kv-int-secret__title">{title}</h4>
      <p className="kv-int-muted">{hint}</p>
      {children}
    </section>
  );
}

export function ActionKey({ webhook, actionKey }: { webhook: Webhook; actionKey: string }) {
  const url = webhook.inbound_url ?? "";
  const title = t("integrations.actions.keyTitle");
  if (webhook.kind === "tldv") {
    return (
      <SecretBox title={title} hint={t("integrations.actions.keyHintOnce")}>
        <CopyField {...COPYING} label={t("integrations.actions.headerName")} value="Authorization" />
        <CopyField {...COPYING} label={t("integrations.actions.headerValue")} value={`Bearer ${actionKey}`} />
      </SecretBox>
    );
  }
  if (webhook.kind === "otter") {
    return (
      <SecretBox title={title} hint={t("integrations.actions.keyHintOnce")}>
        <CopyField {...COPYING} label={t("integrations.actions.urlWithKey")} value={urlWithKey(url, actionKey)} />
      </SecretBox>
    );
  }
  const shortcuts = webhook.kind === "shortcuts";
  return (
    <SecretBox title={title} hint={t("integrations.actions.keyHint")}>
      <CopyField {...COPYING} label={t("integrations.actions.key")} value={actionKey} />
      <CopyField
        {...COPYING}
        label={shortcuts ? t("integrations.actions.shortcutsExample") : t("integrations.actions.example")}
        value={shortcuts ? shortcutsExample(url, actionKey) : curlExample(url, actionKey, webhook.kind)}
        multiline
      />
    </SecretBox>
  );
}

export function SigningSecret({ secret }: { secret: string }) {
  return (
    <SecretBox title={t("integrations.wizard.secret")} hint={t("integrations.wizard.secretHint")}>
      <CopyField {...COPYING} label={t("integrations.wizard.secret")} value={secret} />
    </SecretBox>
  );
}
