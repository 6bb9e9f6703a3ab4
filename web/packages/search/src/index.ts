export type { SearchBackend, SearchFile, SearchHit, SearchResult } from "./types";
export { extractTags, fold, isEmptyQuery, isGeneralPunctuation, isWordCode, parseQuery, tokenize, type Query } from "./text";
export { SearchIndex, snippet } from "./searchIndex";
export { SEARCH_WORKER_NAME, serveSearch, type FromSearchWorker, type ToSearchWorker, type WorkerScopeLike } from "./worker";
export { SearchClient, type WorkerLike } from "./client";
