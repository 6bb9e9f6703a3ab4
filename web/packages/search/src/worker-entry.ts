// Entry of the background worker that owns the search index.
import { serveSearch, type WorkerScopeLike } from "./worker";

serveSearch(self as unknown as WorkerScopeLike);
