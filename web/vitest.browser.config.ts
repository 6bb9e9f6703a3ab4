import { defineConfig } from "vitest/config";

// Browser tests drive Debian's chromium over the built files; they run in Node and one file at a time
// so that only one browser is up at once.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/browser/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // What a page shows is read by polling until it matches: a loaded two-core machine can take a
    // few seconds to settle a page that a fast one draws at once.
    expect: { poll: { timeout: 15_000 } },
  },
});
