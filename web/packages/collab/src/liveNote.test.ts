import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveNote, peerColors, userColor, type EndReason, type LiveNoteOptions } from "./index";
import { fakeNetwork, fakeService } from "./test-support/fakeService";

let service: ReturnType<typeof fakeService>;
let network: ReturnType<typeof fakeNetwork>;
let ends: [EndReason, string, boolean][];
let statuses: string[];

beforeEach(() => {
  vi.useFakeTimers();
  service = fakeService();
  network = fakeNetwork();
  ends = [];
  statuses = [];
});
afterEach(() => vi.useRealTimers());

function open(extra: Partial<LiveNoteOptions> = {}): LiveNote {
  return new LiveNote({
    url: "ws://service/v1/collab",
    vaultId: "v1",
    fileId: "f1",
    token: async () => "at_1",
    user: { id: "u-ada", name: "Ada" },
    connection: service.factory,
    network: network.watch,
    onEnd: (...end) => ends.push(end),
    onStatus: (s) => statuses.push(s),
    ...extra,
  });
}

describe("LiveNote", () => {
  it("names the document by vault and file, and shows this person with their colour", () => {
    const note = open();
    expect(service.last().args.name).toBe("v1/f1");
    expect(note.awareness.getLocalState()).toEqual({ user: { id: "u-ada", name: "Ada", ...userColor("u-ada") } });
  });

  it("a service that never syncs ends live mode as unavailable after 5 seconds", async () => {
    const note = open();
    const ready = note.ready.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(ends).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await ready).toBe("live editing unavailable");
    expect(ends).toEqual([["unavailable", "", false]]);
    expect(service.last().destroyed).toBe(true);
    expect(network.listeners()).toBe(0);
  });

  it("goes live on the first sync, and reports the last text and whether all was acknowledged", async () => {
    const note = open();
    service.last().sync("Hello");
    await note.ready;
    expect(note.status).toBe("live");
    note.text.insert(5, "!");
    service.last().unsynced = 1;
    expect(note.inSync).toBe(false);
    service.last().unsynced = 0;
    note.destroy();
    expect(ends).toEqual([["closed", "Hello!", true]]);
  });

  it("read-only comes from the scope or a later message, and a later scope makes it writable again", () => {
    const changes: [boolean, string][] = [];
    const note = open({ onReadOnly: (ro, reason) => changes.push([ro, reason]) });
    const c = service.last();
    c.events.authenticated("readonly");
    c.events.authenticated("readonly");
    c.events.authenticated("read-write");
    c.events.stateless(JSON.stringify({ type: "read_only", reason: "policy" }));
    c.events.stateless(JSON.stringify({ type: "read_only" }));
    expect(changes).toEqual([[true, "access"], [false, "access"], [true, "policy"]]);
    expect(note.readOnly).toBe(true);
  });

  it("a refused token is tried once more on a fresh connection; a second refusal ends as unauthorized", () => {
    open();
    const first = service.last();
    first.events.authenticationFailed("unauthorized");
    expect(first.destroyed).toBe(true);
    expect(service.connections).toHaveLength(2);
    // The presence carries over to the new connection.
    expect(service.last().awareness.getLocalState()).toMatchObject({ user: { id: "u-ada" } });
    // The old connection says nothing any more.
    first.events.synced();
    expect(statuses).toEqual([]);
    service.last().events.authenticationFailed("unauthorized");
    expect(ends.map((e) => e[0])).toEqual(["unauthorized"]);
  });

  it("an accepted token resets the retry, so each authentication gets its one retry", () => {
    open();
    service.last().events.authenticationFailed("bad");
    service.last().events.authenticated("read-write");
    service.last().events.authenticationFailed("bad");
    expect(ends).toEqual([]);
    expect(service.connections).toHaveLength(3);
  });

  it.each([
    ["refused at authentication: forbidden", (e: ReturnType<typeof fakeService>["connections"][0]["events"]) => e.authenticationFailed("forbidden"), "forbidden"],
    ["refused at authentication: deleted", (e: ReturnType<typeof fakeService>["connections"][0]["events"]) => e.authenticationFailed("deleted"), "deleted"],
    ["closed with forbidden", (e: ReturnType<typeof fakeService>["connections"][0]["events"]) => e.closed("forbidden"), "forbidden"],
    ["closed with deleted", (e: ReturnType<typeof fakeService>["connections"][0]["events"]) => e.closed("deleted"), "deleted"],
    ["a deleted message", (e: ReturnType<typeof fakeService>["connections"][0]["events"]) => e.stateless('{"type":"deleted"}'), "deleted"],
    ["an unreadable message", (e: ReturnType<typeof fakeService>["connections"][0]["events"]) => e.broken(new Error("bad")), "unavailable"],
  ])("%s ends with that reason, once", (_name, say, reason) => {
    const note = open();
    service.last().sync("text");
    say(service.last().events);
    note.destroy();
    expect(ends).toEqual([[reason, "text", true]]);
  });

  it("passes on materialized versions and renames, and ignores messages it cannot read", () => {
    const seen: string[] = [];
    open({ onMaterialized: (v) => seen.push(`v:${v}`), onRenamed: (p) => seen.push(`p:${p}`) });
    const e = service.last().events;
    for (const payload of ["not json", "null", '{"type":"materialized"}', '{"type":"materialized","version_id":"ver-2"}', '{"type":"renamed","path":"B.md"}', '{"type":"other"}']) e.stateless(payload);
    expect(seen).toEqual(["v:ver-2", "p:B.md"]);
    expect(ends).toEqual([]);
  });

  it("losing the network for under 30 seconds keeps live mode; longer ends it as offline", async () => {
    const note = open();
    const c = service.last();
    c.sync("x");
    network.goOffline();
    expect(c.connected).toBe(false);
    expect(note.status).toBe("reconnecting");
    await vi.advanceTimersByTimeAsync(20_000);
    network.goOnline();
    expect(c.connects).toBe(1);
    // Healing tries again every moment until the socket is up.
    await vi.advanceTimersByTimeAsync(400);
    expect(c.connects).toBe(3);
    c.connected = true;
    c.events.synced();
    expect(note.status).toBe("live");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(ends).toEqual([]);
    expect(c.connects).toBe(3);

    c.events.disconnected();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(ends).toEqual([["offline", "x", false]]);
    expect(statuses).toEqual(["live", "reconnecting", "live", "reconnecting", "ended"]);
  });

  it("a service closing for another reason means reconnecting, while the connection comes back", async () => {
    const note = open();
    service.last().sync("x");
    service.last().events.closed("Reset Connection");
    expect(note.status).toBe("reconnecting");
    service.last().events.synced();
    expect(note.status).toBe("live");
  });

  it("pause removes this person's presence at once and stops the offline clock; resume restores both", async () => {
    const note = open();
    const c = service.last();
    c.sync("x");
    note.pause();
    expect(c.awareness.getLocalState()).toBeNull();
    expect(note.status).toBe("reconnecting");
    await vi.advanceTimersByTimeAsync(600_000);
    expect(ends).toEqual([]);
    note.resume();
    expect(c.awareness.getLocalState()).toMatchObject({ user: { name: "Ada" } });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(ends.map((e) => e[0])).toEqual(["offline"]);
  });

  it("suspend hands back the document, which a new live note resumes with", async () => {
    const note = open();
    service.last().sync("kept");
    const doc = note.suspend("offline");
    expect(doc.getText("markdown").toString()).toBe("kept");
    const again = open({ doc });
    expect(again.text.toString()).toBe("kept");
  });
});

describe("userColor", () => {
  it("depends on the id alone and picks from the palette by the id's hash", () => {
    expect(userColor("u-1")).toEqual(userColor("u-1"));
    expect(userColor("a")).toEqual({ color: "#f76b15", colorLight: "#f76b1533" }); // 97 mod 8 = 1
    expect(userColor("")).toEqual({ color: "#e5484d", colorLight: "#e5484d33" });
    // A long id keeps the hash within 32 bits: no loss of precision changes the pick.
    const long = "x".repeat(200);
    let h = 0n;
    for (const ch of long) h = (h * 31n + BigInt(ch.charCodeAt(0))) % 4294967296n;
    expect(userColor(long).color).toBe(["#e5484d", "#f76b15", "#ffc53d", "#46a758", "#12a594", "#0090ff", "#6e56cf", "#d6409f"][Number(h % 8n)]);
  });
});

describe("peerColors", () => {
  it.each([
    ["the colours a client of ours sends", { color: "#12a594", colorLight: "#12a59433" }, { color: "#12a594", colorLight: "#12a59433" }],
    ["upper-case digits and an alpha channel", { color: "#12A594FF" }, { color: "#12A594FF", colorLight: "#12A59433" }],
    ["no light colour: the colour with alpha 0x33", { color: "#0090ff" }, { color: "#0090ff", colorLight: "#0090ff33" }],
    ["no colour at all", {}, { color: "#888", colorLight: "#88888833" }],
    ["no user", undefined, { color: "#888", colorLight: "#88888833" }],
    ["style text", { color: "red;position:fixed;top:0", colorLight: "red;background:url(https://x.invalid/a.png)" }, { color: "#888", colorLight: "#88888833" }],
    ["a remote image", { color: "url(https://x.invalid/a.png)" }, { color: "#888", colorLight: "#88888833" }],
    ["a colour followed by more", { color: "#123456;top:0", colorLight: "#12345633 " }, { color: "#888", colorLight: "#88888833" }],
    ["a named colour or a short form", { color: "red", colorLight: "#8883" }, { color: "#888", colorLight: "#88888833" }],
    ["not text", { color: 0x123456, colorLight: ["#123456"] }, { color: "#888", colorLight: "#88888833" }],
  ])("takes only #rrggbb or #rrggbbaa: %s", (_name, user, want) => {
    expect(peerColors(user)).toEqual(want);
  });
});
