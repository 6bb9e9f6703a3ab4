// The connection of one live note to the co-editing service: Yjs updates and presence over the
// Hocuspocus framing. LiveNote talks to it through `LiveConnection`, so its rules can be tested with a
// fake; this file is the one place that knows the client library.
import { HocuspocusProvider, HocuspocusProviderWebsocket, WebSocketStatus } from "@hocuspocus/provider";
import type { Awareness } from "y-protocols/awareness";
import type * as Y from "yjs";

/** What the service tells a live note. */
export interface ConnectionEvents {
  authenticated(scope: string): void;
  authenticationFailed(reason: string): void;
  synced(): void;
  disconnected(): void;
  closed(reason: string): void;
  stateless(payload: string): void;
  unsynced(count: number): void;
  /** A message that could not be read: the service is not speaking the protocol. */
  broken(error: unknown): void;
}

export interface LiveConnection {
  readonly awareness: Awareness | null;
  /** Local changes the service has not acknowledged yet. */
  readonly unsynced: number;
  isConnected(): boolean;
  /** Opens the socket again (it also reconnects by itself after a drop, with its own back-off). */
  connect(): void;
  disconnect(): void;
  destroy(): void;
}

export interface ConnectionArgs {
  url: string;
  /** "<vault id>/<file id>" */
  name: string;
  doc: Y.Doc;
  token: () => Promise<string>;
  events: ConnectionEvents;
}

export type ConnectionFactory = (args: ConnectionArgs) => LiveConnection;

/** A socket that reports an unreadable message instead of throwing it out of the event handler. */
class GuardedSocket extends HocuspocusProviderWebsocket {
  broken: ((error: unknown) => void) | undefined;

  override onMessage(event: Parameters<HocuspocusProviderWebsocket["onMessage"]>[0]): void {
    try {
      super.onMessage(event);
    } catch (error) {
      this.broken?.(error);
    }
  }
}

export const hocuspocusConnection: ConnectionFactory = ({ url, name, doc, token, events }) => {
  const socket = new GuardedSocket({ url });
  socket.broken = (error) => events.broken(error);
  const provider = new HocuspocusProvider({
    websocketProvider: socket,
    name,
    document: doc,
    token,
    onAuthenticated: ({ scope }) => events.authenticated(scope),
    onAuthenticationFailed: ({ reason }) => events.authenticationFailed(reason),
    onSynced: ({ state }) => {
      if (state) events.synced();
    },
    onDisconnect: () => events.disconnected(),
    onClose: ({ event }) => events.closed(event.reason ?? ""),
    onStateless: ({ payload }) => events.stateless(payload),
    onUnsyncedChanges: ({ number }) => events.unsynced(number),
  });
  provider.attach();
  return {
    get awareness() {
      return provider.awareness;
    },
    get unsynced() {
      return provider.unsyncedChanges;
    },
    isConnected: () => socket.status === WebSocketStatus.Connected,
    connect: () => void socket.connect().catch(() => undefined),
    disconnect: () => socket.disconnect(),
    destroy() {
      provider.destroy();
      socket.destroy();
    },
  };
};
