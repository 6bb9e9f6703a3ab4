import { afterEach, describe, expect, it, vi } from "vitest";
import { emit, invoke, invokeBytes, listen, setTransport } from "./bridge";
import { watchLocalVault } from "./commands";

interface Call {
  url: string;
  init: RequestInit;
}

function fakeFetch(reply: (call: Call) => Response | Promise<Response>) {
  const calls: Call[] = [];
  setTransport(async (url, init) => {
    const c = { url, init };
    calls.push(c);
    return reply(c);
  });
  return calls;
}

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

afterEach(() => setTransport(null));

describe("invoke", () => {
  it("posts the JSON arguments to the command's ipc address and resolves with the JSON reply", async () => {
    const calls = fakeFetch(() => json([{ id: "a" }]));
    await expect(invoke("local_vaults_list", { x: 1 })).resolves.toEqual([{ id: "a" }]);
    expect(calls[0]!.url).toBe("ipc://localhost/local_vaults_list");
    expect(calls[0]!.init.method).toBe("POST");
    expect(calls[0]!.init.headers).toMatchObject({ "Content-Type": "application/json" });
    expect(calls[0]!.init.body).toBe('{"x":1}');
  });

  it("sends an empty object when there are no arguments, and reads an empty or null reply as null", async () => {
    const calls = fakeFetch(() => new Response("", { status: 200, headers: { "Content-Type": "application/json" } }));
    await expect(invoke("local_vaults_reveal")).resolves.toBeNull();
    expect(calls[0]!.init.body).toBe("{}");
    fakeFetch(() => json(null));
    await expect(invoke("secret_get", { name: "refresh-token" })).resolves.toBeNull();
  });

  it("resolves with the raw bytes of an octet-stream reply", async () => {
    fakeFetch(() => new Response(new Uint8Array([0, 255, 10]), { headers: { "Content-Type": "application/octet-stream" } }));
    const bytes = await invoke<Uint8Array>("vault_fs_read", { id: "v", name: "a.png" });
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(Array.from(bytes)).toEqual([0, 255, 10]);
  });

  it.each([
    ["a 400 with a JSON string", () => json("path leaves the vault", 400), "path leaves the vault"],
    ["a 400 with a sentence containing quotes", () => json('Command "x" not found', 400), 'Command "x" not found'],
    ["a 400 whose body is not JSON", () => new Response("plain failure", { status: 400 }), "plain failure"],
    ["a refused request", () => new Response("", { status: 403 }), "command c failed with status 403"],
    ["a server failure with an HTML page", () => new Response("<html>", { status: 500 }), "command c failed with status 500"],
  ])("rejects with the error text as a plain string for %s", async (_name, reply, text) => {
    fakeFetch(reply);
    const err = await invoke("c").catch((e: unknown) => e);
    expect(err).toBe(text);
  });

  it("rejects with a string when the transport itself fails", async () => {
    setTransport(() => Promise.reject(new TypeError("Failed to fetch")));
    await expect(invoke("c")).rejects.toBe("Failed to fetch");
  });
});

describe("invokeBytes", () => {
  it("sends the bytes as an octet-stream body with percent-encoded extra headers", async () => {
    const calls = fakeFetch(() => json(null));
    const data = new Uint8Array([1, 2, 3]);
    await invokeBytes("vault_fs_write", data, { "x-vault": "v 1", "x-name": "Notes/Café & more.md" });
    const headers = calls[0]!.init.headers as Record<string, string>;
    expect(headers["Content-Type"]).toBe("application/octet-stream");
    expect(headers["x-vault"]).toBe("v%201");
    expect(headers["x-name"]).toBe("Notes%2FCaf%C3%A9%20%26%20more.md");
    expect(calls[0]!.init.body).toBe(data);
  });
});

describe("listen", () => {
  it("hands the payload of matching korvel-event events to the handler until stopped", () => {
    const seen: unknown[] = [];
    const stop = listen("korvel://menu", (p) => seen.push(p));
    emit("korvel://menu", "settings");
    emit("korvel://deep-link", ["korvel://open"]);
    window.dispatchEvent(new CustomEvent("korvel-event")); // no detail: ignored
    stop();
    emit("korvel://menu", "search");
    expect(seen).toEqual(["settings"]);
  });
});

describe("watchLocalVault", () => {
  it("listens before watching, reacts only to its own vault and unwatches on stop", async () => {
    const calls = fakeFetch(() => json(null));
    const onChange = vi.fn();
    const stop = watchLocalVault("v1", onChange);
    expect(calls.map((c) => c.url)).toEqual(["ipc://localhost/vault_watch"]);
    emit("korvel://vault-changed", "v2");
    emit("korvel://vault-changed", "v1");
    expect(onChange).toHaveBeenCalledTimes(1);
    stop();
    emit("korvel://vault-changed", "v1");
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(calls.map((c) => [c.url, c.init.body])).toEqual([
      ["ipc://localhost/vault_watch", '{"id":"v1"}'],
      ["ipc://localhost/vault_unwatch", '{"id":"v1"}'],
    ]);
  });
});
