// The staff console: its header and tabs, shown only once the server has let the person in.
import type { ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate, useParams } from "@tanstack/react-router";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@korvel/ui";
import { AppShell, Page, PageHeader } from "../components/frame";
import { useWindowTitle } from "../components/useWindowTitle";
import { t, type MessageKey } from "../lib/messages";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import { isRefusal, overviewQuery } from "./api";
import { Loading, Refusal } from "./pieces";
import { OverviewTab } from "./OverviewTab";
import { UsersTab, WorkspacesTab, VaultsTab } from "./ListTabs";
import { StorageTab } from "./StorageTab";
import { LogTab } from "./LogTab";
import { SupportTab } from "./SupportTab";

const TABS = {
  overview: { label: "admin.tab.overview", Content: OverviewTab },
  users: { label: "admin.tab.users", Content: UsersTab },
  workspaces: { label: "admin.tab.workspaces", Content: WorkspacesTab },
  vaults: { label: "admin.tab.vaults", Content: VaultsTab },
  storage: { label: "admin.tab.storage", Content: StorageTab },
  support: { label: "admin.tab.support", Content: SupportTab },
  log: { label: "admin.tab.log", Content: LogTab },
} satisfies Record<string, { label: MessageKey; Content: () => ReactNode }>;

type Tab = keyof typeof TABS;

const isTab = (name: string | undefined): name is Tab => name !== undefined && Object.prototype.hasOwnProperty.call(TABS, name);

/** The signed-in frame every console page sits in. */
export function AdminFrame({ children }: { children: ReactNode }) {
  const session = useStore(sessionStore);
  if (!hasUser(session)) return null;
  return (
    <AppShell>
      <Page wide>{children}</Page>
    </AppShell>
  );
}

function ConsoleTabs({ tab }: { tab: Tab }) {
  const navigate = useNavigate();
  // Moving between tabs is not a step back through history.
  const choose = (name: string) => {
    if (name === "overview") void navigate({ to: "/admin", search: {}, replace: true });
    else if (isTab(name)) void navigate({ to: "/admin/$tab", params: { tab: name }, replace: true });
  };
  const { Content } = TABS[tab];
  return (
    <Tabs value={tab} onValueChange={choose}>
      <TabsList className="kv-admin-tabs" aria-label={t("admin.title")}>
        {Object.entries(TABS).map(([name, { label }]) => (
          <TabsTrigger key={name} value={name}>
            {t(label)}
          </TabsTrigger>
        ))}
      </TabsList>
      <TabsContent value={tab} className="kv-admin-tab">
        <Content />
      </TabsContent>
    </Tabs>
  );
}

export function AdminPage() {
  const { tab } = useParams({ strict: false });
  useWindowTitle(t("admin.title"));
  // The overview doubles as the access check: until the server answers, nothing of the console shows.
  const check = useQuery(overviewQuery);
  let body: ReactNode;
  if (check.isPending) body = <Loading />;
  else if (check.isError && isRefusal(check.error)) body = <Refusal error={check.error} />;
  else {
    body = (
      <>
        <PageHeader title={t("admin.title")} description={t("admin.description")} />
        <ConsoleTabs tab={isTab(tab) ? tab : "overview"} />
      </>
    );
  }
  return <AdminFrame>{body}</AdminFrame>;
}
