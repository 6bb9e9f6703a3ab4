// The message catalog: every text the interface shows, looked up by key. English is the source and
// is complete; another locale may translate any subset and falls back to English for the rest.
import { setUiText } from "@korvel/ui";
import { core } from "./core";
import { workspaceAdmin } from "./workspaceAdmin";
import { adminConsole } from "./adminConsole";
import { supportInbox } from "./supportInbox";
import { settings } from "./settings";
import { googleDrive } from "./googleDrive";
import { integrations } from "./integrations";
import { vaultWorkspace } from "./vaultWorkspace";
import { panels } from "./panels";
import { access } from "./access";
import { editorTools } from "./editorTools";
import { notices } from "./notices";
import { shopify } from "./shopify";

// Area tables join in a fixed order so that no area can silently override another's key.
const en = {
  ...core,
  ...workspaceAdmin,
  ...adminConsole,
  ...supportInbox,
  ...settings,
  ...googleDrive,
  ...integrations,
  ...vaultWorkspace,
  ...panels,
  ...access,
  ...editorTools,
  ...notices,
  ...shopify,
} as const;

export type MessageKey = keyof typeof en;
export type Locale = "en";
export type Catalog = Partial<Record<MessageKey, string>>;
export type MessageValues = Record<string, string | number>;

const catalogs: Record<Locale, Catalog> = { en };
let current: Locale = "en";

export const english: Readonly<Record<MessageKey, string>> = en;

export function isMessageKey(text: string): text is MessageKey {
  return Object.prototype.hasOwnProperty.call(en, text);
}

export function currentLocale(): Locale {
  return current;
}

/** Hands the design system the words its components show by themselves. */
function handUiWords(): void {
  setUiText({ close: t("panels.dialog.close") });
}

export function setLocale(locale: Locale): void {
  current = locale;
  if (typeof document !== "undefined") document.documentElement.lang = locale;
  handUiWords();
}

/** Test seam for a partial catalog of a future locale. */
export function registerCatalog(locale: Locale, catalog: Catalog): void {
  catalogs[locale] = catalog;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function fill(text: string, values?: MessageValues): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

export function t(key: MessageKey, values?: MessageValues): string {
  const text = catalogs[current][key] ?? en[key];
  return fill(text, values);
}

export function plural(count: number, one: MessageKey, other: MessageKey, values?: MessageValues): string {
  const category = new Intl.PluralRules(current).select(count);
  return t(category === "one" ? one : other, { ...values, count });
}

/** The date of an ISO 8601 date-time in the locale's medium style, in the device's time zone. */
export function formatDate(iso: string): string {
  return new Intl.DateTimeFormat(current, { dateStyle: "medium" }).format(new Date(iso));
}

/** The local date and time of an ISO 8601 date-time (medium date, short time); "" for a text that is no time. */
export function formatDateTime(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return "";
  return new Intl.DateTimeFormat(current, { dateStyle: "medium", timeStyle: "short" }).format(date);
}

/** The first non-empty line, trimmed, cut to the maximum number of code points with "…". */
export function firstLine(message: string, maximum = 90): string {
  const line = message.split(/\r?\n|\r/).map((l) => l.trim()).find((l) => l !== "");
  if (line === undefined) return "";
  const points = Array.from(line);
  if (points.length <= maximum) return line;
  return points.slice(0, maximum - 1).join("") + "…";
}

export function replyHref(email: string, subject: string): string {
  return "mailto:" + encodeURIComponent(email).replace(/%40/g, "@") + "?subject=" + encodeURIComponent(subject);
}

export function isWebLink(text: string | null | undefined): boolean {
  if (!text) return false;
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

// The components get their words once when this module first loads.
handUiWords();
