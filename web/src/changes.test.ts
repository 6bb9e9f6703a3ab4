import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { relative } from "node:path";
import { isTestFile, sourceFiles } from "./test-support/imports";

// A change to server or desktop data goes through the hook or function beside the keys of what it
// changes (a feature's queries.ts, or an API module such as integrations/api.ts), which owns the
// request, the error conversion and the cache entries the change makes stale. A component that sent
// one itself would refresh its own guess of those entries, which is how two screens drift apart.
const SRC = __dirname;
const CHANGE = /\bapi\.(POST|PATCH|PUT|DELETE)\b/;

// A cache entry is named through its query's options (`fooQuery(id).queryKey`) and compared with
// the cache's own matching: a key spelled out again, taken apart by position or compared as JSON
// text goes stale without a sound when the factory's key changes.
const KEY_BY_HAND: [string, RegExp][] = [
  ["a key written out in a cache call", /(?:invalidate|refetch|remove|cancel|reset)Queries\(\{\s*queryKey:\s*\[/],
  ["a key read by position", /queryKey\[\d+\]/],
  ["a key compared as JSON text", /JSON\.stringify\([^)]*queryKey/],
];

const productFiles = () => sourceFiles(SRC).filter((file) => !isTestFile(file));

describe("components", () => {
  it.each([
    ["send no change to the server themselves", CHANGE],
    ["make no change of their own with useMutation", /\buseMutation\b/],
  ])("%s", (_, pattern) => {
    const direct = productFiles()
      .filter((file) => file.endsWith(".tsx") && pattern.test(readFileSync(file, "utf8")))
      .map((file) => relative(SRC, file));
    expect(direct).toEqual([]);
  });
});

describe("cache keys", () => {
  it.each(KEY_BY_HAND)("are never %s", (_, pattern) => {
    const found = productFiles()
      .filter((file) => pattern.test(readFileSync(file, "utf8")))
      .map((file) => relative(SRC, file));
    expect(found).toEqual([]);
  });
});
