// A page in Debian's chromium driven over the DevTools pipe with the runtime alone: scripts are
// evaluated and bindings called, and nothing else is watched. A driver such as playwright follows
// every request of the page (the network domain's events, relayed through the browser process to
// the driver), which costs chromium and the driver more per request than a sync's own work; the
// sync figures measure the browser as a person has it, without that.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Readable, Writable } from "node:stream";
import { CHROMIUM, CHROMIUM_ARGS } from "../../web/tests/browser/harness";

export interface RuntimePage {
  version: string;
  /** The value of an expression, awaited if it is a promise; a thrown error is thrown here. */
  evaluate<T>(expression: string): Promise<T>;
  /** `window[name](text)` in the page calls `fn(text)` here. */
  bind(name: string, fn: (payload: string) => void): Promise<void>;
  close(): Promise<void>;
}

interface Message {
  id?: number;
  method?: string;
  params?: Record<string, unknown>;
  result?: Record<string, unknown>;
  error?: { message: string };
  sessionId?: string;
}

/** The same switches as the browser tests' chromium, with `extraArgs`. */
export async function openRuntimePage(url: string, extraArgs: string[] = []): Promise<RuntimePage> {
  const profile = mkdtempSync(join(tmpdir(), "korvel-bench-chromium-"));
  const child = spawn(
    CHROMIUM,
    [
      "--headless", ...CHROMIUM_ARGS, "--remote-debugging-pipe", `--user-data-dir=${profile}`, ...extraArgs, "about:blank",
    ],
    // Its own log (a missing session bus, say) is not the benchmark's; page errors are printed.
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const exited = new Promise<void>((ok) => child.on("exit", () => ok()));
  const toBrowser = child.stdio[3] as Writable;
  const fromBrowser = child.stdio[4] as Readable;
  const waiting = new Map<number, { ok: (r: Record<string, unknown>) => void; fail: (e: Error) => void }>();
  const bindings = new Map<string, (payload: string) => void>();
  let nextId = 1;
  let pending = "";
  fromBrowser.setEncoding("utf8");
  fromBrowser.on("data", (chunk: string) => {
    // Messages end with a NUL byte.
    const parts = (pending + chunk).split("\0");
    pending = parts.pop()!;
    for (const part of parts) {
      const m = JSON.parse(part) as Message;
      if (m.id !== undefined) {
        const w = waiting.get(m.id);
        waiting.delete(m.id);
        if (m.error) w?.fail(new Error(m.error.message));
        else w?.ok(m.result ?? {});
      } else if (m.method === "Runtime.bindingCalled") {
        bindings.get(m.params!.name as string)?.(m.params!.payload as string);
      } else if (m.method === "Runtime.exceptionThrown") {
        console.error("page error:", JSON.stringify((m.params!.exceptionDetails as { exception?: { description?: string } }).exception?.description));
      }
    }
  });
  child.on("exit", () => {
    for (const w of waiting.values()) w.fail(new Error("chromium ended"));
    waiting.clear();
  });
  const send = (method: string, params: Record<string, unknown> = {}, sessionId?: string) =>
    new Promise<Record<string, unknown>>((ok, fail) => {
      const id = nextId++;
      waiting.set(id, { ok, fail });
      toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
    });

  const close = async () => {
    child.kill();
    await exited;
    // The browser's helper processes can still be writing their last files into the profile when
    // the browser itself has exited: the removal tries again until they are done.
    rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  };
  try {
    const version = (await send("Browser.getVersion")).product as string;
    const { targetId } = await send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = (await send("Target.attachToTarget", { targetId, flatten: true })) as { sessionId: string };
    await send("Runtime.enable", {}, sessionId);
    const evaluate = async <T>(expression: string): Promise<T> => {
      const r = (await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }, sessionId)) as {
        result: { value?: T };
        exceptionDetails?: { text: string; exception?: { description?: string } };
      };
      if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
      return r.result.value as T;
    };
    await send("Page.navigate", { url }, sessionId);
    // Polled with a bound: the title says "ready" once the page's script has run.
    const title = () => evaluate<string>("document.title").catch(() => "");
    for (let i = 0; (await title()) !== "ready"; i++) {
      if (i > 600) throw new Error(`the page at ${url} did not get ready`);
      await new Promise((ok) => setTimeout(ok, 50));
    }
    return {
      version,
      evaluate,
      bind: async (name, fn) => {
        bindings.set(name, fn);
        await send("Runtime.addBinding", { name }, sessionId);
      },
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}
