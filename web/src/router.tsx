// The route table: each address with its page, guard and query parameters.
import {
  createBrowserHistory, createHashHistory, createRootRoute, createRoute, createRouter, lazyRouteComponent, Outlet,
  redirect, type ParsedLocation, type RouterHistory,
} from "@tanstack/react-router";
import { isDesktop } from "./platform/platform";
import { hasUser, sessionStore } from "./lib/session";
import { safeRedirect } from "./lib/redirect";
import { CrashScreen } from "./components/CrashScreen";
import { NotFoundPage } from "./components/NotFoundPage";
import * as first from "./routes/firstLoad";

type Search = Record<string, string>;

/** Keeps only the named parameters whose value is a non-empty text. */
export function lenient<K extends string>(...keys: K[]) {
  return (raw: Record<string, unknown>): Partial<Record<K, string>> => {
    const out: Partial<Record<K, string>> = {};
    for (const key of keys) {
      const value = raw[key];
      if (typeof value === "string" && value !== "") out[key] = value;
    }
    return out;
  };
}

const none = () => ({});

// Every query value stays a text: a token of digits must not turn into a number.
export function parseSearch(search: string): Search {
  const out: Search = {};
  for (const [k, v] of new URLSearchParams(search.startsWith("?") ? search.slice(1) : search)) {
    if (!(k in out)) out[k] = v;
  }
  return out;
}

export function stringifySearch(search: Record<string, unknown>): string {
  const params = new URLSearchParams();
  for (const [k, v] of Object.entries(search)) {
    if (v !== undefined && v !== null) params.append(k, String(v));
  }
  const text = params.toString();
  return text ? `?${text}` : "";
}

const signedIn = () => hasUser(sessionStore.get());

/** Sends a visitor without a sign-in to the sign-in page, remembering the address asked for. */
function requireSignIn({ location }: { location: ParsedLocation }): void {
  if (signedIn()) return;
  if (location.pathname === "/") {
    // The folders on this computer work without an account.
    if (isDesktop) throw redirect({ to: "/local" });
    throw redirect({ to: "/login" });
  }
  throw redirect({ to: "/login", search: { redirect: location.href } });
}

function guestOnly(): void {
  if (signedIn()) throw redirect({ to: "/" });
}

function settingsGuard(ctx: { location: ParsedLocation }): void {
  if (!isDesktop) requireSignIn(ctx);
}

function page<T extends Record<string, unknown>>(loader: () => Promise<T>, name: keyof T & string) {
  return lazyRouteComponent(loader, name);
}
const later = () => import("./routes/onDemand");
const workspace = () => import("./routes/WorkspacePage");
const staffConsole = () => import("./admin");
const vaultTools = () => import("./workspace/tools/pages");
const settingsPage = page(() => import("./routes/SettingsPage"), "SettingsPage");
const workspaceSettingsPage = page(() => import("./routes/WorkspaceSettingsPage"), "WorkspaceSettingsPage");

// A validator made inline with a guard that reads it would lose its type, so it is made here.
const loginSearch = lenient("redirect");
const driveSearch = lenient("code", "state", "error");

const rootRoute = createRootRoute({
  component: Outlet,
  notFoundComponent: NotFoundPage,
  errorComponent: function RouteError({ error }) {
    console.error("Route error", error);
    return <CrashScreen />;
  },
});

const routes = [
  createRoute({ getParentRoute: () => rootRoute, path: "/", beforeLoad: requireSignIn, validateSearch: none, component: first.HomePage }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/vault/$vaultId/$", beforeLoad: requireSignIn, validateSearch: lenient("file"),
    component: page(workspace, "WorkspacePage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/shared/$vaultId/$fileId", beforeLoad: requireSignIn, validateSearch: none,
    component: page(later, "SharedNotePage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/local", validateSearch: none,
    component: page(() => import("./desktop/LocalVaultsPage"), "LocalVaultsPage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/local/$localId/$", validateSearch: lenient("file"),
    component: page(workspace, "LocalWorkspacePage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/settings", validateSearch: lenient("section"),
    beforeLoad: (ctx) => {
      const section = (ctx.search as { section?: string }).section;
      if (section) throw redirect({ to: "/settings/$section", params: { section }, replace: true });
      settingsGuard(ctx);
    },
    component: settingsPage,
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/settings/$section", beforeLoad: settingsGuard, validateSearch: none,
    component: settingsPage,
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/oauth/authorize", beforeLoad: requireSignIn,
    validateSearch: lenient("client_id", "redirect_uri", "response_type", "scope", "state", "code_challenge", "code_challenge_method", "resource"),
    component: page(() => import("./routes/OAuthConsentPage"), "OAuthConsentPage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/connect/shopify", beforeLoad: requireSignIn, validateSearch: lenient("code"),
    component: page(vaultTools, "ShopifyConnectPage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/w/$workspaceId", beforeLoad: requireSignIn, validateSearch: none,
    component: workspaceSettingsPage,
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/w/$workspaceId/$section", beforeLoad: requireSignIn, validateSearch: none,
    component: workspaceSettingsPage,
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/admin", validateSearch: lenient("tab"),
    beforeLoad: (ctx) => {
      const tab = (ctx.search as { tab?: string }).tab;
      if (tab && tab !== "overview") throw redirect({ to: "/admin/$tab", params: { tab }, replace: true });
      requireSignIn(ctx);
    },
    component: page(staffConsole, "AdminPage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/admin/$tab", beforeLoad: requireSignIn, validateSearch: none,
    component: page(staffConsole, "AdminPage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/admin/users/$userId", beforeLoad: requireSignIn, validateSearch: none,
    component: page(staffConsole, "AdminUserPage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/admin/workspaces/$workspaceId", beforeLoad: requireSignIn, validateSearch: none,
    component: page(staffConsole, "AdminWorkspacePage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/admin/support/$messageId", beforeLoad: requireSignIn, validateSearch: none,
    component: page(staffConsole, "AdminSupportPage"),
  }),
  createRoute({ getParentRoute: () => rootRoute, path: "/invite", validateSearch: lenient("token"), component: page(() => import("./routes/InvitePage"), "InvitePage") }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/login", validateSearch: loginSearch,
    beforeLoad: ({ search }) => {
      if (!signedIn()) return;
      throw redirect({ href: safeRedirect(search.redirect), replace: true });
    },
    component: first.LoginPage,
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/sso", beforeLoad: guestOnly, validateSearch: lenient("email", "redirect"),
    component: page(() => import("./routes/SsoPages"), "SsoPage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/sso/callback", validateSearch: lenient("code", "state", "handoff", "error", "error_description"),
    component: page(() => import("./routes/SsoPages"), "SsoCallbackPage"),
  }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/app-signin", validateSearch: lenient("challenge", "state", "via", "email"),
    component: page(() => import("./routes/AppSignInPage"), "AppSignInPage"),
  }),
  createRoute({ getParentRoute: () => rootRoute, path: "/auth/google", validateSearch: none, component: page(() => import("./routes/ProviderReturnPage"), "GoogleReturnPage") }),
  createRoute({ getParentRoute: () => rootRoute, path: "/auth/apple", validateSearch: none, component: page(() => import("./routes/ProviderReturnPage"), "AppleReturnPage") }),
  createRoute({
    getParentRoute: () => rootRoute, path: "/drive/callback", validateSearch: driveSearch,
    beforeLoad: (ctx) => {
      // A connection started in the phone app goes back to that app, signed in here or not. The page
      // takes the state out of the address at once and keeps it in its history entry, where the
      // guard still finds it when it runs again.
      const state = ctx.search.state ?? ctx.location.state.addressTokens?.state;
      if (state?.startsWith("app.")) return;
      requireSignIn(ctx);
    },
    component: page(vaultTools, "DriveCallbackPage"),
  }),
  createRoute({ getParentRoute: () => rootRoute, path: "/signup", beforeLoad: guestOnly, validateSearch: lenient("plan"), component: first.SignupPage }),
  createRoute({ getParentRoute: () => rootRoute, path: "/check-email", validateSearch: lenient("email"), component: first.CheckEmailPage }),
  createRoute({ getParentRoute: () => rootRoute, path: "/verify-email", validateSearch: lenient("token"), component: first.VerifyEmailPage }),
  createRoute({ getParentRoute: () => rootRoute, path: "/reset-password", validateSearch: lenient("token"), component: first.ResetPasswordPage }),
];

export const routeTree = rootRoute.addChildren(routes);

export function createAppRouter(history: RouterHistory = isDesktop ? createHashHistory() : createBrowserHistory()) {
  return createRouter({
    routeTree,
    history,
    defaultPreload: false,
    scrollRestoration: true,
    parseSearch,
    stringifySearch,
    defaultNotFoundComponent: NotFoundPage,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
