import { describe, expect, it } from "vitest";
import { formatBytes } from "../lib/format";
import { eventDetails, membership, platformName, signupBars } from "./format";

describe("event details", () => {
  it.each([
    [{ vault: "x", n: 2 }, "203.0.113.5", "vault: x · n: 2 · ip: 203.0.113.5"],
    [{ list: [1, "a"], nested: { ok: true }, none: null }, null, 'list: [1,"a"] · nested: {"ok":true} · none: null'],
    [{}, "::1", "ip: ::1"],
    [{}, null, ""],
  ])("%j with %s", (metadata, ip, expected) => {
    expect(eventDetails({ metadata, ip })).toBe(expected);
  });
});

describe("sign-up chart", () => {
  // Late in the evening UTC: the 30 days end on the UTC date, whatever the device's zone says.
  const now = Date.parse("2024-03-31T23:30:00Z");

  it("always draws the 30 days ending today, counting days the server left out as 0", () => {
    const { bars, total } = signupBars([{ day: "2024-03-31", count: 4 }, { day: "2024-02-20", count: 9 }], now);
    expect(bars).toHaveLength(30);
    expect([bars[0]!.day, bars[29]!.day]).toEqual(["2024-03-02", "2024-03-31"]);
    expect(total).toBe(4);
    expect(bars.filter((b) => b.empty)).toHaveLength(29);
  });

  it("draws an empty day as a faint 2 % stub and a small day at least 6 % of the largest", () => {
    const { bars } = signupBars([{ day: "2024-03-30", count: 100 }, { day: "2024-03-31", count: 1 }, { day: "2024-03-29", count: 50 }], now);
    expect(bars.slice(-4).map((b) => [b.height, b.empty])).toEqual([[2, true], [50, false], [100, false], [6, false]]);
  });

  it("scales against at least 1 so a quiet month does not divide by zero", () => {
    expect(signupBars([], now).bars.every((b) => b.height === 2 && b.empty)).toBe(true);
  });
});

describe("names", () => {
  it.each([
    ["web", "Web"], ["macos", "macOS"], ["ios", "iOS"], ["cli", "CLI"], ["toaster", "Other"], ["constructor", "Other"],
  ])("platform %s is %s", (platform, name) => {
    expect(platformName(platform)).toBe(name);
  });

  it.each([
    ["owner", "active", "owner"],
    ["guest", "invited", "guest · invited"],
    ["auditor", "", "auditor"],
  ])("role %s with status %j reads %s", (role, status, text) => {
    expect(membership(role, status)).toBe(text);
  });
});

describe("sizes", () => {
  it.each([
    [0, "0 byte"],
    [1023, "1,023 byte"],
    [1024, "1 kB"],
    [1536, "1.5 kB"],
    [5 * 1024 ** 2 + 300 * 1024, "5.3 MB"],
    [1.5 * 1024 ** 3, "1.5 GB"],
    [2048 * 1024 ** 3, "2,048 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
