import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { relative } from "node:path";
import { isTestFile, sourceFiles } from "./test-support/imports";

// A change to server data goes through the hook or function beside the keys of what it changes
// (a feature's queries.ts, or an API module such as integrations/api.ts), which owns the request,
// the error conversion and the cache entries the change makes stale. A component that sent one
// itself would refresh its own guess of those entries, which is how two screens drift apart.
const SRC = __dirname;
const CHANGE = /\bapi\.(POST|PATCH|PUT|DELETE)\b/;

describe("components", () => {
  it("send no change to the server themselves", () => {
    const direct = sourceFiles(SRC)
      .filter((file) => file.endsWith(".tsx") && !isTestFile(file) && CHANGE.test(readFileSync(file, "utf8")))
      .map((file) => relative(SRC, file));
    expect(direct).toEqual([]);
  });
});
