// A folder vault open in the window and the folder's background sync: one writer at a time.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FileSystem } from "@korvel/sync";
import type { LocalVault } from "../platform/commands";
import { FolderWorkspace, type FolderPlatform } from "./folderWorkspace";
import { memoryVault, quietSession } from "./test-support/memoryWorkspace";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const work: LocalVault = { id: "l1", name: "Work", path: "/home/ada/Documents/Korvel/Work", remoteId: null, managed: true };

/** A folder whose writes wait until released, and a platform that logs what the window tells it. */
async function folderWorld() {
  const vault = await memoryVault({ "a.md": "old" });
  const { fs, state } = await vault.storage("local:l1");
  const log: string[] = [];
  let gate: Promise<void> = Promise.resolve();
  let release = () => undefined as void;
  const held: FileSystem = {
    ...fs,
    list: () => fs.list(),
    read: (name) => fs.read(name),
    writeAtomic: async (name, bytes) => {
      await gate;
      log.push(`write ${name}`);
      return fs.writeAtomic(name, bytes);
    },
  };
  const platform: FolderPlatform = {
    folders: {
      setOpenInWindow: async (id, open, closed) => {
        await closed;
        log.push(`${open ? "take" : "hand back"} ${id}`);
      },
    },
    watch: () => () => undefined,
    storage: () => ({ fs: held, state }),
    search: () => null,
  };
  const hold = () => (gate = new Promise<void>((r) => (release = r)));
  const c = new FolderWorkspace(work, platform, { session: quietSession, layoutStorage: { get: () => undefined, set: () => undefined } });
  return { c, log, hold, release: () => release(), vault };
}

describe("a folder vault in the window", () => {
  it("hands the folder back to background sync only after its last save has reached the folder", async () => {
    const { c, log, hold, release, vault } = await folderWorld();
    await c.start();
    expect(log).toEqual(["take l1"]);
    c.session.write("a.md", "typed just before closing");
    hold();
    const closed = c.stop();
    await vi.advanceTimersByTimeAsync(1_000);
    // The final save is still writing: the folder stays the window's.
    expect(log).toEqual(["take l1"]);
    release();
    await closed;
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(["take l1", "write a.md", "hand back l1"]);
    expect(new TextDecoder().decode(await vault.fs.read("a.md"))).toBe("typed just before closing");
  });

  it("sends deleted notes to the system's trash only when no server keeps their history", async () => {
    for (const [remoteId, trash] of [[null, true], ["vault-1", false]] as const) {
      const { platform, asked } = await recordingPlatform();
      const c = new FolderWorkspace({ ...work, remoteId }, platform, { session: quietSession, layoutStorage: { get: () => undefined, set: () => undefined } });
      await c.start();
      expect(asked).toEqual([{ trash }]);
      await c.stop();
    }
  });
});

/** A platform over a memory vault that records what its storage was asked for. */
async function recordingPlatform() {
  const vault = await memoryVault({ "a.md": "old" });
  const asked: { trash: boolean }[] = [];
  const { fs, state } = await vault.storage("local:l1");
  const platform: FolderPlatform = {
    folders: { setOpenInWindow: async () => undefined },
    watch: () => () => undefined,
    storage: (_id, options) => (asked.push(options), { fs, state }),
    search: () => null,
  };
  return { platform, asked };
}
