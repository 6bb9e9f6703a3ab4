// Live co-editing of one note open in an editor of a synced vault. When the service answers, the
// vault session holds the note (file sync leaves it alone), the editor binds to the shared text and
// the local copy mirrors it; changes made to the local copy from outside are merged into the shared
// text. When live mode ends the note goes back to file sync with the last live text. Going offline
// keeps the shared document (and the hold) to resume with, merging what was typed meanwhile.
import { applyTextChange, bridgeText, pathKey } from "@korvel/core";
import { conflictName } from "@korvel/sync";
import type * as Y from "yjs";
import { peerColors } from "./colors";
import { SHARED_TEXT, browserNetwork, LiveNote, type EndReason, type LiveNoteOptions, type NetworkWatch } from "./liveNote";

/** What a live session needs of the vault session (VaultSession has it). */
export interface LiveVault {
  readonly remoteVaultId: string | null;
  hold(path: string): Promise<{ fileId: string; text: string } | null>;
  release(fileId: string, keepLocal: boolean): void;
  write(path: string, text: string, options?: { live?: boolean }): void;
  text(path: string): string | undefined;
  create(path: string, text: string, options?: { draft?: boolean }): void;
  readonly store: { get(): { paths: string[] } };
}

export interface Peer {
  clientId: number;
  userId: string;
  name: string;
  color: string;
}

/** Why live mode ended, when the person should be told. */
export type LiveNotice = "unavailable" | "offline" | "forbidden" | "deleted";

export interface LiveState {
  status: "off" | "connecting" | "live" | "reconnecting";
  readOnly: boolean;
  peers: Peer[];
  following: number | null;
  notice: LiveNotice | null;
}

export interface LiveHooks {
  /** Bind the editor to the live note. */
  goLive(note: LiveNote): void;
  /** Back to file sync with the last live text; null keeps the editor's text (it never went live). */
  goFile(text: string | null): void;
}

export interface LiveAccount {
  id: string;
  name: string;
  email: string;
}

export interface LiveSessionOptions {
  /** The co-editing address. */
  url: string;
  token: () => Promise<string | undefined>;
  /** The signed-in person, or null when nobody is. */
  account: () => LiveAccount | null;
  /** Written into conflict-copy names. */
  deviceName: string;
  /** How a peer without a name is shown. */
  someone: string;
  now?: () => Date;
  network?: NetworkWatch;
  /** Makes the live note (a seam for tests). */
  openNote?: (options: LiveNoteOptions) => LiveNote;
}

/**
 * Brings text typed away from the shared text into it: `typed` grew from `held`, which the shared
 * text read when the typing began. Where the shared text moved on meanwhile the two are merged line
 * by line; each changed stretch is its own edit, so what others typed in between keeps its place.
 * False, with the shared text left as it is, when both changed the same lines.
 */
export function bringInTyped(text: Y.Text, held: string, typed: string): boolean {
  const current = text.toString();
  if (typed === current) return true;
  const target = current === held ? typed : bridgeText(held, current, typed);
  if (target === null) return false;
  text.doc!.transact(() => applyTextChange(text, current, target), TYPED_WHILE_AWAY);
  return true;
}

const NOTICES: Partial<Record<EndReason, LiveNotice>> = {
  unavailable: "unavailable",
  offline: "offline",
  forbidden: "forbidden",
  deleted: "deleted",
};

export const HOLD_RETRY_MS = 5_000;
export const OFFLINE_RETRY_MS = 15_000;
export const ONLINE_RETRY_MS = 1_000;
export const END_RETRY_MS = 120_000;

/** Origins of changes made to the shared text here, not typed into the editor. */
export const TYPED_WHILE_AWAY = "korvel:typed-while-away";
export const DISK_CHANGE = "korvel:disk";

function observable<T>(initial: T) {
  let value = initial;
  const listeners = new Set<(value: T) => void>();
  return {
    get: () => value,
    set(patch: Partial<T>) {
      value = { ...value, ...patch };
      for (const l of [...listeners]) l(value);
    },
    subscribe(listener: (value: T) => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

type Timer = ReturnType<typeof setTimeout>;

export class LiveSession {
  readonly state = observable<LiveState>({ status: "off", readOnly: false, peers: [], following: null, notice: null });

  private note: LiveNote | null = null;
  private heldId: string | null = null;
  /** The text last mirrored to the local copy: the base for merging outside changes. */
  private mirrored = "";
  /** The note's text when file sync let go of it: the base for typing done during the switch. */
  private heldText = "";
  private wentLive = false;
  private suspended: Y.Doc | null = null;
  private retryTimer: Timer | undefined;
  private closed = false;
  private stopOnlineWatch: (() => void) | null = null;
  private stopPresence: (() => void) | null = null;
  private readonly presenceListeners = new Set<() => void>();
  private readonly network: NetworkWatch;

  constructor(
    private readonly vault: LiveVault,
    private path: string,
    private readonly hooks: LiveHooks,
    private readonly options: LiveSessionOptions,
  ) {
    this.network = options.network ?? browserNetwork();
  }

  /** The live note while one exists. */
  get live(): LiveNote | null {
    return this.note;
  }

  /** The note moved; the session keeps holding it under its file id. */
  renamed(path: string): void {
    this.path = path;
  }

  /** Tries to go live; on failure the note stays in file sync and tries again later. */
  async start(): Promise<void> {
    clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
    const account = this.options.account();
    if (this.closed || this.note || this.vault.remoteVaultId === null || !/\.md$/i.test(this.path) || !account) return;
    const vaultId = this.vault.remoteVaultId;
    this.state.set({ status: "connecting" });
    const resuming = this.suspended !== null && this.heldId !== null;
    if (!resuming) {
      const hold = await this.vault.hold(this.path);
      if (this.closed || !hold) {
        // New, with unsynced typing, or never synced: file sync keeps it until its next sync.
        if (hold) this.vault.release(hold.fileId, true);
        if (!this.closed) {
          this.state.set({ status: "off" });
          this.retry(HOLD_RETRY_MS);
        }
        return;
      }
      this.heldId = hold.fileId;
      this.heldText = hold.text;
    } else {
      this.bringInTypedWhileAway(this.suspended!);
    }
    const note = (this.options.openNote ?? ((o) => new LiveNote(o)))({
      url: this.options.url,
      vaultId,
      fileId: this.heldId!,
      token: this.options.token,
      user: { id: account.id, name: account.name || account.email },
      doc: this.suspended ?? undefined,
      onStatus: (status) => {
        if (this.note === note && (status === "live" || status === "reconnecting") && this.wentLive) this.state.set({ status });
      },
      onReadOnly: (readOnly) => {
        if (this.note === note) this.state.set({ readOnly });
      },
      onEnd: (reason, text, synced) => this.ended(note, reason, text, synced),
    });
    this.note = note;
    try {
      await note.ready;
    } catch {
      return; // the end handling has returned the note to file sync
    }
    if (this.closed || this.note !== note) return;
    this.suspended = null;
    this.mirrored = note.text.toString();
    this.watchPresence(note);
    this.wentLive = true;
    this.state.set({ status: "live", readOnly: note.readOnly, notice: null });
    this.hooks.goLive(note);
  }

  /** Every editor change: the local copy follows the shared text. */
  mirror(text: string): void {
    this.mirrored = text;
    this.vault.write(this.path, text, { live: this.note !== null });
  }

  /** The local copy changed from outside (another editor, a sync of a moment before). */
  localChanged(text: string): void {
    const note = this.note;
    if (!note || text === this.mirrored) return;
    const live = note.text.toString();
    let merged = bridgeText(this.mirrored, live, text);
    if (merged === null) {
      // The live text wins; the outside version is kept beside the note.
      const taken = new Set(this.vault.store.get().paths.map(pathKey));
      const copy = conflictName(this.path, this.options.deviceName, (this.options.now ?? (() => new Date()))(), (k) => taken.has(k));
      this.vault.create(copy, text);
      merged = live;
      this.vault.write(this.path, live, { live: true });
    }
    const target = merged;
    note.doc.transact(() => applyTextChange(note.text, live, target), DISK_CHANGE);
    this.mirrored = merged;
  }

  /** Text typed in the editor while the note was switching to live mode. */
  adoptTyped(typed: string): void {
    if (typed === this.heldText) return;
    this.mirrored = this.heldText;
    this.localChanged(typed);
  }

  /** Follows a peer's cursor while that peer is present; null stops. */
  follow(clientId: number | null): void {
    this.state.set({ following: clientId !== null && this.state.get().peers.some((p) => p.clientId === clientId) ? clientId : null });
  }

  /** Called on every change of anyone's presence (cursors included). */
  onPresence(listener: () => void): () => void {
    this.presenceListeners.add(listener);
    return () => void this.presenceListeners.delete(listener);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    clearTimeout(this.retryTimer);
    this.stopOnlineWatch?.();
    this.stopOnlineWatch = null;
    if (this.note) this.note.destroy();
    else if (this.heldId !== null) {
      this.vault.release(this.heldId, true);
      this.heldId = null;
    }
    this.suspended?.destroy();
    this.suspended = null;
  }

  // ---- inside ----

  /** What was typed while suspended goes into the kept document before it reconnects. */
  private bringInTypedWhileAway(doc: Y.Doc): void {
    const typed = this.vault.text(this.path) ?? this.heldText;
    bringInTyped(doc.getText(SHARED_TEXT), this.heldText, typed);
    this.heldText = typed;
  }

  private watchPresence(note: LiveNote): void {
    let awareness: LiveNote["awareness"];
    try {
      awareness = note.awareness;
    } catch {
      return;
    }
    const update = () => {
      const own = note.doc.clientID;
      const peers: Peer[] = [];
      awareness.getStates().forEach((state, clientId) => {
        const user = (state as { user?: { id?: unknown; name?: unknown; color?: unknown } }).user;
        if (clientId === own || !user || typeof user.id !== "string" || user.id === "") return;
        peers.push({
          clientId,
          userId: user.id,
          name: typeof user.name === "string" && user.name !== "" ? user.name : this.options.someone,
          color: peerColors(user).color,
        });
      });
      peers.sort((a, b) => a.name.localeCompare(b.name));
      const following = this.state.get().following;
      this.state.set({ peers, following: following !== null && peers.some((p) => p.clientId === following) ? following : null });
      for (const l of [...this.presenceListeners]) l();
    };
    awareness.on("change", update);
    this.stopPresence = () => awareness.off("change", update);
    update();
  }

  private ended(note: LiveNote, reason: EndReason, text: string, synced: boolean): void {
    if (this.note !== note) return;
    this.stopPresence?.();
    this.stopPresence = null;
    this.note = null;
    const hadLive = this.wentLive;
    this.wentLive = false;
    if (!this.closed && (reason === "offline" || (reason === "unavailable" && this.suspended !== null))) {
      if (hadLive) {
        this.suspended = note.doc;
        this.heldText = text;
      }
      if (this.suspended !== null) {
        // The hold stays: the document and what is typed meanwhile are merged on return.
        this.state.set({ status: "off", readOnly: false, peers: [], following: null, notice: "offline" });
        this.watchOnline();
        if (hadLive) this.hooks.goFile(text);
        this.retry(OFFLINE_RETRY_MS);
        return;
      }
    }
    this.suspended = null;
    if (this.heldId !== null) {
      // A deleted note is not kept against the server's deletion; an acknowledged one is on the server.
      this.vault.release(this.heldId, !(reason === "deleted" || synced));
      this.heldId = null;
    }
    if (this.closed) return;
    this.state.set({ status: "off", readOnly: false, peers: [], following: null, notice: NOTICES[reason] ?? null });
    this.hooks.goFile(hadLive ? text : null);
    if (reason === "unavailable" || reason === "offline" || reason === "unauthorized") this.retry(END_RETRY_MS);
  }

  private watchOnline(): void {
    if (this.stopOnlineWatch) return;
    this.stopOnlineWatch = this.network.onOnline(() => {
      this.stopOnlineWatch?.();
      this.stopOnlineWatch = null;
      if (!this.closed && !this.note) this.retry(ONLINE_RETRY_MS);
    });
  }

  /**
   * Starts again after a fixed wait. The waits are long enough on their own (15 s while suspended,
   * 120 s after an end) that a service staying away is asked rarely; growing them would only keep a
   * person out of live mode for minutes after the service is back.
   */
  private retry(delay: number): void {
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => void this.start(), delay);
  }
}
