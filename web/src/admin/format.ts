// Texts and figures the console derives from the server's records.
import { t, type MessageKey } from "../lib/messages";
import type { AuditEvent } from "./api";

const DAY_MS = 86_400_000;
const CHART_DAYS = 30;
// How long a vault in the trash can still be restored.
const TRASH_DAYS = 30;

/** A staff-log event's details: each metadata entry as "key: value", then the address, joined by " · ". */
export function eventDetails(event: Pick<AuditEvent, "metadata" | "ip">): string {
  const parts = Object.entries(event.metadata ?? {}).map(
    ([key, value]) => `${key}: ${typeof value === "string" ? value : JSON.stringify(value)}`,
  );
  if (event.ip) parts.push(`ip: ${event.ip}`);
  return parts.join(" · ");
}

export interface SignupBar {
  day: string;
  count: number;
  /** Percent of the chart's height. */
  height: number;
  /** A day without sign-ups: a faint stub. */
  empty: boolean;
}

/** The 30 days ending today (UTC), each with its sign-ups; days the server left out count 0. */
export function signupBars(signups: { day: string; count: number }[], now: number): { bars: SignupBar[]; total: number } {
  const counts = new Map<string, number>();
  for (const s of signups) counts.set(s.day, (counts.get(s.day) ?? 0) + s.count);
  const days = Array.from({ length: CHART_DAYS }, (_, i) =>
    new Date(now - (CHART_DAYS - 1 - i) * DAY_MS).toISOString().slice(0, 10),
  );
  const values = days.map((day) => counts.get(day) ?? 0);
  const largest = Math.max(1, ...values);
  const bars = days.map((day, i) => {
    const count = values[i]!;
    return { day, count, empty: count === 0, height: count === 0 ? 2 : Math.max(6, (count / largest) * 100) };
  });
  return { bars, total: values.reduce((a, b) => a + b, 0) };
}

/** A calendar day "YYYY-MM-DD" as an instant that no time zone moves to another date. */
export const middayOf = (day: string): string => `${day}T12:00:00Z`;

/** When a vault moved to the trash now could still be restored. */
export const restorableUntil = (now: number): string => new Date(now + TRASH_DAYS * DAY_MS).toISOString();

function lookup(table: Record<string, MessageKey>, value: string, fallback?: MessageKey): string {
  const key = Object.prototype.hasOwnProperty.call(table, value) ? table[value] : fallback;
  return key ? t(key) : value;
}

const PLATFORMS: Record<string, MessageKey> = {
  web: "admin.overview.platformWeb",
  macos: "admin.overview.platformMacos",
  windows: "admin.overview.platformWindows",
  ios: "admin.overview.platformIos",
  android: "admin.overview.platformAndroid",
  cli: "admin.overview.platformCli",
};

export const platformName = (platform: string): string => lookup(PLATFORMS, platform, "admin.overview.platformOther");

const ROLES: Record<string, MessageKey> = {
  owner: "workspaceAdmin.role.owner",
  admin: "workspaceAdmin.role.admin",
  member: "workspaceAdmin.role.member",
  guest: "workspaceAdmin.role.guest",
};

/** A workspace role's name, and the membership's status when it is not active. */
export function membership(role: string, status: string): string {
  const name = lookup(ROLES, role);
  return status && status !== "active" ? `${name} · ${status}` : name;
}

const STATUSES: Record<string, MessageKey> = {
  active: "admin.status.active",
  disabled: "admin.status.disabled",
  deleted: "admin.status.deleted",
};

export const accountStatus = (status: string): string => lookup(STATUSES, status);

const TOPICS: Record<string, MessageKey> = {
  question: "admin.support.topic.question",
  billing: "admin.support.topic.billing",
  bug: "admin.support.topic.bug",
  account: "admin.support.topic.account",
  report: "admin.support.topic.report",
  other: "admin.support.topic.other",
};

export const topicName = (topic: string): string => lookup(TOPICS, topic);
