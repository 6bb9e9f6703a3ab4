// What the workspace asks of a full-text search, whichever index serves it: the compact in-page
// index in a worker here, or the desktop's on-disk note index.

export interface SearchHit {
  path: string;
  score: number;
  snippet: string;
  /** 1-based line of the snippet in the note. */
  line: number;
}

export interface SearchFile {
  path: string;
  content: string;
}

export interface SearchResult {
  hits: SearchHit[];
  /** Time spent searching, in milliseconds. */
  ms: number;
}

export interface SearchBackend {
  /** The notes as they are now; the backend works out what changed. */
  sync(files: SearchFile[]): void | Promise<void>;
  search(q: string, limit?: number): Promise<SearchResult>;
  close(): void;
}
