// Reading what the person chose to import, a folder or a zip, into the import planner's entries. Only
// notes and canvases are read; everything else is listed with its size so that it shows among the
// skipped files, and is never read or unpacked.
import { ShownError, isImportWorthReading, type ImportEntry } from "@korvel/core";
import { formatBytes } from "../../lib/format";
import { t } from "../../lib/messages";
import { ZipError, blobSource, unpackZip, type ZipProblem } from "./zip";

export interface ReadEntry extends ImportEntry {
  /** The file's size, also for files listed but not read. */
  size: number;
}

/** A file the platform's picker gave, with its path inside the chosen folder. */
export interface PickedFile {
  readonly name: string;
  readonly size: number;
  readonly webkitRelativePath?: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** Files read at once from a folder. */
export const READ_BATCH = 16;


const relativePath = (file: PickedFile) => file.webkitRelativePath || file.name;

/** A folder is named by the first part of its first file's path. */
export function folderLabel(files: readonly PickedFile[]): string {
  const first = files[0] ? relativePath(files[0]).split("/")[0] : "";
  return first || t("vaultUi.import.defaultFolder");
}

/** Where the import goes at first: the top of an empty vault, else a folder named after the source. */
export function proposedFolder(label: string, vaultIsEmpty: boolean): string {
  return vaultIsEmpty ? "" : label.replace(/\.zip$/i, "");
}

/** Reads a folder's notes a batch at a time, telling how many files were handled after each batch. */
export async function readFolder(files: readonly PickedFile[], onProgress: (done: number, total: number) => void): Promise<ReadEntry[]> {
  const out: ReadEntry[] = [];
  for (let start = 0; start < files.length; start += READ_BATCH) {
    const batch = files.slice(start, start + READ_BATCH);
    const read = await Promise.all(
      batch.map(async (file): Promise<ReadEntry> => {
        const path = relativePath(file);
        const data = isImportWorthReading(path) ? new Uint8Array(await file.arrayBuffer()) : new Uint8Array(0);
        return { path, data, size: file.size };
      }),
    );
    out.push(...read);
    onProgress(out.length, files.length);
  }
  return out;
}

/**
 * Unpacks a zip's notes; the archive's caps are checked before anything is inflated. A zip refused
 * for what it holds fails with the reason in words.
 */
export async function readZip(file: Blob): Promise<ReadEntry[]> {
  const entries = await unpackZip(blobSource(file), isImportWorthReading).catch((error: unknown) => {
    throw error instanceof ZipError ? new ShownError(zipProblemText(error.problem), { cause: error }) : error;
  });
  return entries.map((e) => ({ path: e.path, data: e.data ?? new Uint8Array(0), size: e.size }));
}

function zipProblemText(problem: ZipProblem): string {
  switch (problem.kind) {
    case "damaged":
      return t("vaultUi.import.zipDamaged");
    case "tooMany":
      return t("vaultUi.import.zipTooMany", { max: problem.max });
    case "tooLarge":
      return t("vaultUi.import.zipTooLarge", { size: formatBytes(problem.max) });
    case "ratio":
      return t("vaultUi.import.zipBomb", { name: problem.name, max: problem.max });
    case "encrypted":
      return t("vaultUi.import.zipEncrypted", { name: problem.name });
    case "method":
      return t("vaultUi.import.zipMethod", { name: problem.name });
  }
}
