// One note in live mode: a shared text kept in step with the co-editing service, the presence of the
// people in it, and the way out. Every way live mode can fail ends in one reason with the last text,
// handed to the owner once; nothing is retried after the end (the owner decides).
import type { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";
import { userColor } from "./colors";
import { hocuspocusConnection, type ConnectionFactory, type LiveConnection } from "./connection";

export type LiveStatus = "connecting" | "live" | "reconnecting" | "ended";

export type EndReason = "unavailable" | "offline" | "unauthorized" | "forbidden" | "deleted" | "closed" | (string & {});

export interface LiveUser {
  id: string;
  name: string;
}

/** This person's presence as others see it (the awareness field "user"). */
export interface PresenceUser extends LiveUser {
  color: string;
  colorLight: string;
}

/** The browser's network events; the default listens on the global object. */
export interface NetworkWatch {
  onOnline(listener: () => void): () => void;
  onOffline(listener: () => void): () => void;
}

export interface LiveNoteOptions {
  url: string;
  vaultId: string;
  fileId: string;
  /** The access token, or nothing (sent as ""). Asked again on every connection. */
  token: () => Promise<string | undefined>;
  user: LiveUser;
  /** A document kept from an earlier live session, to resume with. */
  doc?: Y.Doc;
  connectTimeout?: number;
  offlineTimeout?: number;
  onStatus?: (status: LiveStatus) => void;
  onReadOnly?: (readOnly: boolean, reason: string) => void;
  onEnd?: (reason: EndReason, text: string, synced: boolean) => void;
  onUnsynced?: (count: number) => void;
  onMaterialized?: (versionId: string) => void;
  onRenamed?: (path: string) => void;
  connection?: ConnectionFactory;
  network?: NetworkWatch;
}

/** The name of the one shared text of a note's document. */
export const SHARED_TEXT = "markdown";
export const CONNECT_TIMEOUT_MS = 5_000;
export const OFFLINE_TIMEOUT_MS = 30_000;
const HEAL_INTERVAL_MS = 200;

export function browserNetwork(): NetworkWatch {
  const g = globalThis as { addEventListener?: (t: string, f: () => void) => void; removeEventListener?: (t: string, f: () => void) => void };
  const watch = (type: string) => (listener: () => void) => {
    g.addEventListener?.(type, listener);
    return () => g.removeEventListener?.(type, listener);
  };
  return { onOnline: watch("online"), onOffline: watch("offline") };
}

type Timer = ReturnType<typeof setTimeout>;

export class LiveNote {
  readonly doc: Y.Doc;
  readonly text: Y.Text;
  /** Succeeds on the first sync; fails with "live editing <reason>" when live mode ends before it. */
  readonly ready: Promise<void>;
  status: LiveStatus = "connecting";
  readOnly = false;

  private conn: LiveConnection;
  private generation = 0;
  private readonly presence: PresenceUser;
  private authRetried = false;
  private synced = false;
  private ended = false;
  private paused = false;
  private pausedPresence: unknown = null;
  private connectTimer: Timer | undefined;
  private offlineTimer: Timer | undefined;
  private healTimer: ReturnType<typeof setInterval> | undefined;
  private readonly unwatch: (() => void)[] = [];
  private resolveReady!: () => void;
  private rejectReady!: (error: Error) => void;

  constructor(private readonly options: LiveNoteOptions) {
    this.doc = options.doc ?? new Y.Doc();
    this.text = this.doc.getText(SHARED_TEXT);
    this.ready = new Promise<void>((resolve, reject) => {
      this.resolveReady = resolve;
      this.rejectReady = reject;
    });
    // The owner may never wait for it; a failure it does not wait for is no page error.
    this.ready.catch(() => undefined);
    this.presence = { id: options.user.id, name: options.user.name, ...userColor(options.user.id) };
    this.conn = this.open();
    this.connectTimer = setTimeout(() => {
      if (!this.synced) this.end("unavailable");
    }, options.connectTimeout ?? CONNECT_TIMEOUT_MS);
    const network = options.network ?? browserNetwork();
    this.unwatch.push(network.onOffline(() => this.wentOffline()), network.onOnline(() => this.cameOnline()));
  }

  get awareness(): Awareness {
    const awareness = this.conn.awareness;
    if (!awareness) throw new Error("the note has no awareness");
    return awareness;
  }

  /** Live, and the service has acknowledged every local change. */
  get inSync(): boolean {
    return this.status === "live" && this.conn.unsynced === 0;
  }

  destroy(): void {
    this.end("closed");
    this.doc.destroy();
  }

  /** Ends live mode and hands back the document, to resume with later. */
  suspend(reason: EndReason): Y.Doc {
    this.end(reason);
    return this.doc;
  }

  /** The application went to the background: the others see this person leave at once. */
  pause(): void {
    if (this.ended || this.paused) return;
    this.paused = true;
    this.stopOfflineTimer();
    const awareness = this.conn.awareness;
    this.pausedPresence = awareness?.getLocalState() ?? null;
    awareness?.setLocalState(null);
    this.conn.disconnect();
    this.setStatus("reconnecting");
  }

  resume(): void {
    if (this.ended || !this.paused) return;
    this.paused = false;
    // Set again, so the others take it as newer than the removal they saw.
    if (this.pausedPresence !== null) this.conn.awareness?.setLocalState(this.pausedPresence as Record<string, unknown>);
    this.startOfflineTimer();
    this.heal();
  }

  // ---- the connection ----

  private open(): LiveConnection {
    const generation = ++this.generation;
    const current = () => generation === this.generation && !this.ended;
    const conn = (this.options.connection ?? hocuspocusConnection)({
      url: this.options.url,
      name: `${this.options.vaultId}/${this.options.fileId}`,
      doc: this.doc,
      token: async () => (await this.options.token()) ?? "",
      events: {
        authenticated: (scope) => {
          if (!current()) return;
          this.authRetried = false;
          this.setReadOnly(scope === "readonly", "access");
        },
        authenticationFailed: (reason) => current() && this.refused(reason),
        synced: () => current() && this.wasSynced(),
        disconnected: () => current() && this.lost(),
        closed: (reason) => {
          if (!current()) return;
          if (reason === "forbidden" || reason === "deleted") this.end(reason);
          else if (reason === "unauthorized") this.refused(reason);
          else this.lost();
        },
        stateless: (payload) => current() && this.message(payload),
        unsynced: (count) => current() && this.options.onUnsynced?.(count),
        broken: () => current() && this.end("unavailable"),
      },
    });
    conn.awareness?.setLocalStateField("user", this.presence);
    return conn;
  }

  /** The service refused the token, or the note: a refused token gets one more try with a fresh one. */
  private refused(reason: string): void {
    if (reason === "forbidden" || reason === "deleted") return this.end(reason);
    if (this.authRetried) return this.end("unauthorized");
    this.authRetried = true;
    this.conn.destroy();
    this.conn = this.open();
  }

  private wasSynced(): void {
    this.stopOfflineTimer();
    if (!this.synced) {
      this.synced = true;
      clearTimeout(this.connectTimer);
      this.resolveReady();
    }
    this.setStatus("live");
  }

  private lost(): void {
    if (this.ended) return;
    this.setStatus("reconnecting");
    if (!this.paused) this.startOfflineTimer();
  }

  private message(payload: string): void {
    let msg: { type?: unknown; reason?: unknown; version_id?: unknown; path?: unknown };
    try {
      msg = JSON.parse(payload);
    } catch {
      return;
    }
    if (msg === null || typeof msg !== "object") return;
    if (msg.type === "read_only") this.setReadOnly(true, typeof msg.reason === "string" ? msg.reason : "access");
    else if (msg.type === "materialized" && typeof msg.version_id === "string") this.options.onMaterialized?.(msg.version_id);
    else if (msg.type === "renamed" && typeof msg.path === "string") this.options.onRenamed?.(msg.path);
    else if (msg.type === "deleted") this.end("deleted");
  }

  // ---- the network ----

  private wentOffline(): void {
    if (this.ended) return;
    this.stopHealing();
    this.conn.disconnect();
    this.setStatus("reconnecting");
    if (!this.paused) this.startOfflineTimer();
  }

  private cameOnline(): void {
    if (this.ended || this.paused) return;
    this.heal();
  }

  /** Connects the socket, and keeps trying every moment while it is not connected. */
  private heal(): void {
    this.stopHealing();
    this.conn.connect();
    this.healTimer = setInterval(() => {
      if (this.conn.isConnected()) this.stopHealing();
      else this.conn.connect();
    }, HEAL_INTERVAL_MS);
  }

  private stopHealing(): void {
    if (this.healTimer !== undefined) clearInterval(this.healTimer);
    this.healTimer = undefined;
  }

  private startOfflineTimer(): void {
    if (this.offlineTimer !== undefined) return;
    this.offlineTimer = setTimeout(() => this.end("offline"), this.options.offlineTimeout ?? OFFLINE_TIMEOUT_MS);
  }

  private stopOfflineTimer(): void {
    clearTimeout(this.offlineTimer);
    this.offlineTimer = undefined;
  }

  // ---- state ----

  private setStatus(status: LiveStatus): void {
    if (this.status === status) return;
    this.status = status;
    this.options.onStatus?.(status);
  }

  private setReadOnly(readOnly: boolean, reason: string): void {
    if (this.readOnly === readOnly) return;
    this.readOnly = readOnly;
    this.options.onReadOnly?.(readOnly, reason);
  }

  private end(reason: EndReason): void {
    if (this.ended) return;
    clearTimeout(this.connectTimer);
    this.stopOfflineTimer();
    this.stopHealing();
    const text = this.text.toString();
    const synced = this.inSync;
    this.setStatus("ended");
    this.ended = true;
    for (const u of this.unwatch.splice(0)) u();
    this.conn.destroy();
    if (!this.synced) this.rejectReady(new Error(`live editing ${reason}`));
    this.options.onEnd?.(reason, text, synced);
  }
}
