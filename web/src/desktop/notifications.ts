// New account notifications also show as system notifications on this computer, for the kinds
// switched on in the program's settings. Notifications older than the newest one already seen here
// never show, so a first start does not replay the past.
import { actorName, describe } from "../components/frame/notifications";
import { queryClient } from "../lib/api";
import { t } from "../lib/messages";
import { notificationsQuery, type Notification } from "../lib/queries";
import { hasUser, sessionStore, type SessionState } from "../lib/session";
import { storageGet, storageSet } from "../lib/storage";
import type { Store } from "../lib/store";
import { getAppSettings, type DesktopNotifications } from "../platform/commands";
import { notificationGranted, notify, requestNotificationPermission } from "../platform/shell";

export const CHECK_INTERVAL_MS = 60_000;
export const SUMMARY_THRESHOLD = 3;
export const SEEN_KEY_PREFIX = "korvel.desktopNotifications.seen.";

type Switch = keyof DesktopNotifications;

const SWITCHES: Record<string, Switch> = { reply: "comment", shared: "share", mention: "mention", resolved: "resolved" };

/** The settings switch of a kind; kinds without one (being added to a team) always show. */
export function settingFor(kind: string): Switch | undefined {
  return Object.prototype.hasOwnProperty.call(SWITCHES, kind) ? SWITCHES[kind] : undefined;
}

const FRACTION = /(T\d{2}:\d{2}:\d{2})\.(\d+)/;

/**
 * A point in time as two numbers (milliseconds, then the rest of the fraction), so that times with
 * other offsets or other fraction lengths compare correctly. Undefined for a text that is no time.
 */
function instant(iso: string): [number, number] | undefined {
  const fraction = FRACTION.exec(iso)?.[2] ?? "";
  const ms = Date.parse(fraction.length > 3 ? iso.replace(FRACTION, (_m, hms: string) => `${hms}.${fraction.slice(0, 3)}`) : iso);
  if (Number.isNaN(ms)) return undefined;
  return [ms, Number(fraction.slice(3, 9).padEnd(6, "0"))];
}

/** Compares two ISO times as times; a text that is no time sorts before every time. */
export function compareTimes(a: string, b: string): number {
  const x = instant(a);
  const y = instant(b);
  if (!x || !y) return (x ? 1 : 0) - (y ? 1 : 0);
  return x[0] - y[0] || x[1] - y[1];
}

/** The unread notifications created after the seen mark whose kind is switched on, oldest first. */
export function toShow(items: Notification[], seen: string, switches: DesktopNotifications): Notification[] {
  return items
    .filter((n) => !n.read_at && instant(n.created_at) !== undefined && compareTimes(n.created_at, seen) > 0)
    .filter((n) => {
      const name = settingFor(n.kind);
      return name === undefined || switches[name];
    })
    .sort((a, b) => compareTimes(a.created_at, b.created_at));
}

function bodyOf(n: Notification): string {
  const { action, target, context } = describe(n);
  return [`${action} ${target}`.trim(), context].filter((part) => part !== "").join(" · ");
}

/** Whether notifications may show: granted already, or granted when asked now. */
export async function allowNotifications(): Promise<boolean> {
  if (await notificationGranted()) return true;
  return (await requestNotificationPermission()) === "granted";
}

export interface NotifierDeps {
  session: Store<SessionState>;
  list: () => Promise<Notification[]>;
  switches: () => Promise<DesktopNotifications>;
  allow: () => Promise<boolean>;
  show: (title: string, body: string) => Promise<void>;
  readSeen: (key: string) => string | undefined;
  writeSeen: (key: string, value: string) => void;
}

/** One check of the notification list; failures are the caller's to swallow. */
export async function checkNotifications(deps: NotifierDeps): Promise<void> {
  const state = deps.session.get();
  if (state.status !== "signedIn") return;
  const items = await deps.list();
  let newest = "";
  for (const n of items) {
    if (instant(n.created_at) && (newest === "" || compareTimes(n.created_at, newest) > 0)) newest = n.created_at;
  }
  const key = SEEN_KEY_PREFIX + state.user.id;
  const seen = deps.readSeen(key);
  if (newest !== "") {
    try {
      deps.writeSeen(key, seen !== undefined && compareTimes(seen, newest) > 0 ? seen : newest);
    } catch {
      // the next check may show the same ones again
    }
  }
  // The first check on a computer only notes where things stand.
  if (seen === undefined) return;
  const show = toShow(items, seen, await deps.switches());
  if (show.length === 0 || !(await deps.allow())) return;
  if (show.length > SUMMARY_THRESHOLD) {
    await deps.show(t("app.name"), t("notices.desktop.newNotifications", { count: show.length })).catch(() => undefined);
    return;
  }
  for (const n of show) await deps.show(actorName(n), bodyOf(n)).catch(() => undefined);
}

function defaultDeps(): NotifierDeps {
  return {
    session: sessionStore,
    // Through the cache the notifications list uses, so both show the same answer.
    list: async () => (await queryClient.fetchQuery({ ...notificationsQuery, staleTime: 0 })).items,
    switches: async () => (await getAppSettings()).notifications,
    allow: allowNotifications,
    show: notify,
    readSeen: storageGet,
    writeSeen: storageSet,
  };
}

let started = false;

/** Checks every minute while someone is signed in, at once, and whenever a sign-in completes. */
export function startDesktopNotifications(deps: NotifierDeps = defaultDeps()): void {
  if (started) return;
  started = true;
  let running: Promise<void> | null = null;
  // One check at a time: two overlapping checks would read the same seen mark and show twice.
  const check = () => {
    running ??= checkNotifications(deps)
      .catch(() => undefined)
      .finally(() => {
        running = null;
      });
  };
  setInterval(() => {
    if (hasUser(deps.session.get())) check();
  }, CHECK_INTERVAL_MS);
  deps.session.subscribe((next, prev) => {
    if (next.status === "signedIn" && prev.status !== "signedIn") check();
  });
  check();
}

/** Test seam: lets a test start the notifier again. */
export function resetDesktopNotificationsForTest(): void {
  started = false;
}
