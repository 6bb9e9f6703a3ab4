import { describe, expect, it } from "vitest";
import { relative } from "node:path";
import { isTestFile, resolveLocal, sourceFiles, specifiers } from "./test-support/imports";

// The application's folders are layered so that a change low down is the only thing that can
// break what sits above it: a file imports from its own folder or a lower layer, and one feature
// never reaches into another (what two features share moves down into components or lib).
const SRC = __dirname;
const RANK: Record<string, number> = { platform: 1, lib: 2, components: 3, routes: 5 };
const FEATURES = new Set(["workspace", "desktop", "settings", "workspaceSettings", "integrations", "admin"]);

/** The folder directly under src a file belongs to; the files at the top (router, main) are routes. */
function place(file: string): { folder: string; rank: number } {
  const parts = relative(SRC, file).split("/");
  const folder = parts.length === 1 ? "routes" : parts[0]!;
  if (FEATURES.has(folder)) return { folder, rank: 4 };
  const rank = RANK[folder];
  if (rank === undefined) throw new Error(`${relative(SRC, file)} sits in no known layer`);
  return { folder, rank };
}

/** Every relative import in product code that runs sideways between features or up a layer. */
function layerViolations(): string[] {
  const found: string[] = [];
  for (const file of sourceFiles(SRC).filter((f) => !isTestFile(f) && !f.endsWith(".d.ts"))) {
    const from = place(file);
    for (const spec of specifiers(file).filter((s) => s.startsWith("."))) {
      const target = resolveLocal(file, spec);
      if (target === undefined || relative(SRC, target).startsWith("..")) continue;
      const to = place(target);
      if (to.folder === from.folder || to.rank < from.rank) continue;
      found.push(`${relative(SRC, file)} -> ${relative(SRC, target)}`);
    }
  }
  return [...new Set(found)].sort();
}

describe("the web layers", () => {
  it("import downward only, and no feature imports another", () => {
    expect(layerViolations()).toEqual([]);
  });
});
