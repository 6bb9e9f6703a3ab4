// The import dialog's work: reading the chosen folder or zip, the plan for the chosen target folder,
// and writing the planned files into the vault, with progress for each.
import { planImport, type ImportPlan } from "@korvel/core";
import { decodeStrict } from "@korvel/sync";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { createStore, type Store } from "../../lib/store";
import type { WorkspaceController } from "../controller";
import { folderLabel, proposedFolder, readFolder, readZip, type PickedFile, type ReadEntry } from "./importRead";

export interface ImportState {
  entries: ReadEntry[] | null;
  /** The source's label: the folder's name or the zip's file name. */
  name: string;
  /** The target folder as typed. */
  folder: string;
  error: string | null;
  reading: { zip: boolean; done: number; total: number } | null;
  importing: { done: number; total: number } | null;
  /** The plan that was imported. */
  done: ImportPlan | null;
}

/** The progress bar is redrawn after this many written files, not after each. */
export const IMPORT_PROGRESS_STEP = 25;

/** Lets the page draw (and take input) between steps of long work. */
function nextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(resolve, 0));
    else setTimeout(resolve, 0);
  });
}

export class ImportModel {
  readonly state: Store<ImportState> = createStore<ImportState>({
    entries: null, name: "", folder: "", error: null, reading: null, importing: null, done: null,
  });
  private planned: { entries: ReadEntry[]; folder: string; plan: ImportPlan } | null = null;

  constructor(private readonly c: Pick<WorkspaceController, "session">) {}

  private update(patch: Partial<ImportState>): void {
    this.state.update((s) => ({ ...s, ...patch }));
  }

  /** The plan for what was read and the target folder; made again only when either changes. */
  plan(): ImportPlan | null {
    const { entries, folder } = this.state.get();
    if (entries === null) return null;
    if (this.planned?.entries !== entries || this.planned.folder !== folder) {
      const plan = planImport(entries, { folder, exists: (path) => this.c.session.has(path) });
      this.planned = { entries, folder, plan };
    }
    return this.planned.plan;
  }

  private async read(label: string, zip: boolean, total: number, reading: () => Promise<ReadEntry[]>): Promise<void> {
    this.update({ error: null, entries: null, done: null, reading: { zip, done: 0, total } });
    try {
      const entries = await reading();
      const empty = this.c.session.store.get().paths.length === 0;
      this.update({ entries, name: label, folder: proposedFolder(label, empty), reading: null });
    } catch (error) {
      this.update({ reading: null, error: t("vaultUi.import.readError", { name: label, error: errorMessage(error) }) });
    }
  }

  chooseFolder(files: readonly PickedFile[]): Promise<void> {
    return this.read(folderLabel(files), false, files.length, () =>
      readFolder(files, (done, total) => this.update({ reading: { zip: false, done, total } })),
    );
  }

  chooseZip(file: Blob & { name: string }): Promise<void> {
    return this.read(file.name, true, 0, () => readZip(file));
  }

  setFolder(text: string): void {
    this.update({ folder: text });
  }

  /** Writes the planned files one after another, then starts a sync without waiting for it. */
  async run(): Promise<void> {
    const plan = this.plan();
    if (!plan || plan.files.length === 0 || this.state.get().importing) return;
    const total = plan.files.length;
    this.update({ importing: { done: 0, total } });
    for (let i = 0; i < total; i++) {
      const file = plan.files[i]!;
      // A file keeps its bytes: a byte order mark stays, and a canvas that is not UTF-8 (notes are
      // checked by the plan) is written as it is rather than with its bad bytes replaced.
      const text = decodeStrict(file.data);
      if (text === null) await this.c.session.writeBinary(file.path, file.data);
      else this.c.session.create(file.path, text);
      if ((i + 1) % IMPORT_PROGRESS_STEP === 0 && i + 1 < total) {
        this.update({ importing: { done: i + 1, total } });
        await nextPaint();
      }
    }
    this.update({ importing: { done: total, total } });
    void this.c.session.syncNow().catch(() => undefined);
    this.update({ importing: null, done: plan });
  }
}
