// A stand-in for the co-editing service's connection: the test drives what the service says, and
// sees what the live note asked of the connection.
import { Awareness } from "y-protocols/awareness";
import type { ConnectionArgs, ConnectionEvents, ConnectionFactory, LiveConnection } from "../connection";
import type { NetworkWatch } from "../liveNote";

export class FakeConnection implements LiveConnection {
  readonly awareness: Awareness;
  unsynced = 0;
  connected = true;
  connects = 0;
  destroyed = false;
  readonly events: ConnectionEvents;

  constructor(readonly args: ConnectionArgs) {
    this.awareness = new Awareness(args.doc);
    this.events = args.events;
  }
  isConnected(): boolean {
    return this.connected;
  }
  connect(): void {
    this.connects++;
  }
  disconnect(): void {
    this.connected = false;
  }
  destroy(): void {
    this.destroyed = true;
    this.awareness.destroy();
  }
  /** The service's first sync: the document holds the text. */
  sync(text?: string): void {
    if (text !== undefined && this.args.doc.getText("markdown").length === 0) this.args.doc.getText("markdown").insert(0, text);
    this.events.synced();
  }
}

export function fakeService() {
  const connections: FakeConnection[] = [];
  const factory: ConnectionFactory = (args) => {
    const c = new FakeConnection(args);
    connections.push(c);
    return c;
  };
  return { factory, connections, last: () => connections[connections.length - 1]! };
}

export function fakeNetwork() {
  const online = new Set<() => void>();
  const offline = new Set<() => void>();
  const watch: NetworkWatch = {
    onOnline: (l) => (online.add(l), () => void online.delete(l)),
    onOffline: (l) => (offline.add(l), () => void offline.delete(l)),
  };
  return {
    watch,
    goOffline: () => [...offline].forEach((l) => l()),
    goOnline: () => [...online].forEach((l) => l()),
    listeners: () => online.size + offline.size,
  };
}
