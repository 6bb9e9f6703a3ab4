// Reads one of the shared case tables that the companion's tests run as well.
import { readFileSync } from "node:fs";
import { join } from "node:path";

export function readSharedVectors<T>(repoRelativePath: string): T {
  return JSON.parse(readFileSync(join(__dirname, "..", "..", "..", "..", "..", repoRelativePath), "utf8")) as T;
}
