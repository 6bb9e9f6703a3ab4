export type { SearchBackend, SearchFile, SearchHit, SearchResult } from "./types";
