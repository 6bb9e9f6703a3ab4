import { describe, expect, it } from "vitest";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { isTestFile, resolveLocal, sourceFiles, specifiers } from "./test-support/imports";

// The shared packages are built on one by one, lowest first: within a package no file may reach
// back to itself through its imports, a package never reaches into the application, and each one
// names in its package.json what it uses, so moving or reusing a package carries its needs along.
const PACKAGES = join(__dirname, "..", "packages");

const packageName = (spec: string) => spec.split("/").slice(0, spec.startsWith("@") ? 2 : 1).join("/");

/** The import cycles among the files, each as the chain of files that closes it, relative to `root`. */
function cycles(files: string[], root: string): string[][] {
  const edges = new Map(files.map((f) => [f, specifiers(f).filter((s) => s.startsWith(".")).flatMap((s) => resolveLocal(f, s) ?? [])]));
  const found: string[][] = [];
  const state = new Map<string, "open" | "done">();
  const stack: string[] = [];
  const visit = (file: string) => {
    state.set(file, "open");
    stack.push(file);
    for (const next of edges.get(file) ?? []) {
      if (state.get(next) === "open") found.push([...stack.slice(stack.indexOf(next)), next].map((p) => relative(root, p)));
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(file, "done");
  };
  for (const file of files) if (!state.has(file)) visit(file);
  return found;
}

const packages = readdirSync(PACKAGES).filter((name) => existsSync(join(PACKAGES, name, "package.json")));

describe.each(packages)("the package %s", (name) => {
  const root = join(PACKAGES, name);
  const files = sourceFiles(join(root, "src"));
  const manifest = JSON.parse(readFileSync(join(root, "package.json"), "utf8")) as {
    dependencies?: Record<string, string>;
    devDependencies?: Record<string, string>;
  };

  it("has no import cycle among its files", () => {
    expect(cycles(files, root)).toEqual([]);
  });

  // Tests may share fixtures and the test server from elsewhere in the repository; the product may not.
  it("reaches nothing outside itself by path, and declares every package it imports", () => {
    const outside: string[] = [];
    const undeclared = new Set<string>();
    for (const file of files) {
      for (const spec of specifiers(file)) {
        if (spec.startsWith(".")) {
          const target = resolveLocal(file, spec);
          if (!isTestFile(file) && (target === undefined || relative(root, target).startsWith(".."))) outside.push(`${relative(root, file)}: ${spec}`);
          continue;
        }
        if (spec.startsWith("node:")) continue;
        const used = packageName(spec);
        const declared = { ...manifest.dependencies, ...(isTestFile(file) ? manifest.devDependencies : {}) };
        if (!(used in declared)) undeclared.add(`${used} (${relative(root, file)})`);
      }
    }
    expect(outside).toEqual([]);
    expect([...undeclared]).toEqual([]);
  });
});
