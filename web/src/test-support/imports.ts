import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";

// What the import-structure checks share: finding the sources under a folder, reading what each
// one imports, and resolving a relative import to the file it names.
const SPECIFIER = /(?:^|[\s;])(?:import|export)\b[^"'`;]*?\bfrom\s*["']([^"']+)["']|\bimport\s*\(?\s*["']([^"']+)["']/g;

export function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

export const specifiers = (file: string) => [...readFileSync(file, "utf8").matchAll(SPECIFIER)].map((m) => (m[1] ?? m[2])!);

export function resolveLocal(from: string, spec: string): string | undefined {
  const base = resolve(dirname(from), spec);
  return [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts")].find((p) => existsSync(p) && statSync(p).isFile());
}

export const isTestFile = (file: string) => /\.test\.tsx?$/.test(file) || file.includes("/test-support/");
