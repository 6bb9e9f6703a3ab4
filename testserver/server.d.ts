// Types for TypeScript callers (the web interface's browser tests start the server in-process).
import type { IncomingMessage, ServerResponse } from 'node:http';

export interface TestContext {
  req: IncomingMessage;
  res: ServerResponse;
  url: URL;
  raw: Buffer;
  requestId: string;
  path: string;
  method: string;
}

export declare function defaultState(): Record<string, unknown>;

export declare class TestServer {
  constructor(initial?: Record<string, unknown>);
  state: Record<string, any>;
  areas: Record<string, any>;
  log: Array<{ method: string; path: string; query: string; headers: Record<string, string>; body: string }>;
  faults: Array<Record<string, unknown>>;
  reset(state?: Record<string, unknown>): void;
  listen(port?: number, host?: string): Promise<number>;
  close(): Promise<void>;
  [helper: string]: any;
}
