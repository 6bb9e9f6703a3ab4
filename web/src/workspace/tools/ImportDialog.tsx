// The import dialog: choose a folder or a zip, see what will be imported and what is skipped and why,
// pick the target folder, and write the notes into the vault.
import { useMemo, useRef, useState, type ReactNode } from "react";
import { summarizeImport, type ImportPlan, type ImportSkip } from "@korvel/core";
import { Button, Dialog, DialogContent, Spinner, TextField } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { plural, t, type MessageKey } from "../../lib/messages";
import { useStore } from "../../lib/store";
import { useWorkspace } from "../context";
import { ImportModel } from "./importModel";
import "./tools.css";

const SOURCE: Record<ImportPlan["source"], MessageKey> = {
  obsidian: "vaultUi.import.sourceObsidian",
  notion: "vaultUi.import.sourceNotion",
  markdown: "vaultUi.import.sourceMarkdown",
};

const RULES: MessageKey[] = ["vaultUi.import.ruleType", "vaultUi.import.ruleText", "vaultUi.import.ruleNames", "vaultUi.import.ruleSystem"];

function counts(plan: ImportPlan) {
  const { notes, canvases } = summarizeImport(plan);
  return {
    notes: plural(notes, "vaultUi.import.notes.one", "vaultUi.import.notes.other"),
    canvases: plural(canvases, "vaultUi.import.canvases.one", "vaultUi.import.canvases.other"),
  };
}

function SkippedList({ skipped }: { skipped: readonly ImportSkip[] }) {
  if (skipped.length === 0) return null;
  return (
    <details className="kv-tools-skipped">
      <summary>{t("vaultUi.import.skippedCount", { count: skipped.length })}</summary>
      <ul>
        {skipped.map((s) => (
          <li key={s.path}>
            {s.path}: {s.reason}
          </li>
        ))}
      </ul>
    </details>
  );
}

function Rules() {
  return (
    <div className="kv-tools-rules">
      <p className="kv-tools-rules__title">{t("vaultUi.import.rulesTitle")}</p>
      <ul>
        {RULES.map((key) => (
          <li key={key}>{t(key)}</li>
        ))}
      </ul>
    </div>
  );
}

function Progress({ label, done, total, children }: { label: string; done?: number; total?: number; children?: ReactNode }) {
  return (
    <div className="kv-tools-progress">
      <div role="status" className="kv-tools-status">
        <Spinner size="sm" />
        {children}
      </div>
      {total !== undefined && <progress aria-label={label} max={Math.max(total, 1)} value={done} />}
    </div>
  );
}

/** The two pickers: a folder (every file in it) and one zip file. */
function SourcePickers({ disabled, model }: { disabled: boolean; model: ImportModel }) {
  const folder = useRef<HTMLInputElement>(null);
  const zip = useRef<HTMLInputElement>(null);
  // Emptied after each use, so choosing the same folder or zip again is a new choice.
  const take = (input: HTMLInputElement, use: (files: File[]) => void) => {
    const files = [...(input.files ?? [])];
    input.value = "";
    if (files.length > 0) use(files);
  };
  return (
    <div className="kv-tools-row">
      <Button variant="secondary" disabled={disabled} onClick={() => folder.current?.click()}>
        {t("vaultUi.import.chooseFolder")}
      </Button>
      <Button variant="secondary" disabled={disabled} onClick={() => zip.current?.click()}>
        {t("vaultUi.import.chooseZip")}
      </Button>
      <input
        ref={folder}
        type="file"
        multiple
        hidden
        aria-label={t("vaultUi.import.folderInput")}
        {...{ webkitdirectory: "" }}
        onChange={(e) => take(e.currentTarget, (files) => void model.chooseFolder(files))}
      />
      <input
        ref={zip}
        type="file"
        hidden
        accept=".zip,application/zip"
        aria-label={t("vaultUi.import.zipInput")}
        onChange={(e) => take(e.currentTarget, (files) => void model.chooseZip(files[0]!))}
      />
    </div>
  );
}

function PlanView({ plan, name, folder, model, locked }: { plan: ImportPlan; name: string; folder: string; model: ImportModel; locked: boolean }) {
  return (
    <>
      <p className="kv-tools-summary">
        {t("vaultUi.import.summary", { name, source: t(SOURCE[plan.source]), ...counts(plan) })}
        {plan.skipped.length > 0 && " " + t("vaultUi.import.willSkip", { count: plan.skipped.length })}
      </p>
      <SkippedList skipped={plan.skipped} />
      <TextField
        label={t("vaultUi.import.intoFolder")}
        description={t("vaultUi.import.intoFolderHelp")}
        value={folder}
        disabled={locked}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => model.setFolder(e.target.value)}
      />
    </>
  );
}

export function ImportDialog() {
  const c = useWorkspace();
  const [model] = useState(() => new ImportModel(c));
  const s = useStore(model.state);
  const plan = useMemo(() => model.plan(), [model, s.entries, s.folder]);
  const importing = s.importing !== null;
  const close = () => {
    if (!model.state.get().importing) c.closeDialog();
  };
  // Nothing may close the dialog while files are being written.
  const hold = (e: Event) => {
    if (model.state.get().importing) e.preventDefault();
  };

  const footer = s.done ? (
    <Button onClick={close}>{t("vaultUi.import.done")}</Button>
  ) : (
    <>
      <Button variant="secondary" disabled={importing} onClick={close}>
        {t("vaultUi.import.cancel")}
      </Button>
      <Button disabled={!plan || plan.files.length === 0} loading={importing} onClick={() => void model.run()}>
        {plan ? plural(plan.files.length, "vaultUi.import.submitFiles.one", "vaultUi.import.submitFiles.other") : t("vaultUi.import.submit")}
      </Button>
    </>
  );

  return (
    <Dialog open onOpenChange={(open) => !open && close()}>
      <DialogContent
        title={t("vaultUi.import.title")}
        description={t("vaultUi.import.description")}
        onEscapeKeyDown={hold}
        onInteractOutside={hold}
        footer={footer}
      >
        <div className="kv-tools-stack">
          {s.error && <FormAlert tone="error">{s.error}</FormAlert>}
          {s.done ? (
            <>
              <p role="status" className="kv-tools-summary">
                {t("vaultUi.import.result", summarizeImport(s.done))}
              </p>
              <SkippedList skipped={s.done.skipped} />
            </>
          ) : (
            <>
              <SourcePickers disabled={s.reading !== null || importing} model={model} />
              {s.reading ? (
                s.reading.zip ? (
                  <Progress label={t("vaultUi.import.readingLabel")}>{t("vaultUi.import.readingZip")}</Progress>
                ) : (
                  <Progress label={t("vaultUi.import.readingLabel")} done={s.reading.done} total={s.reading.total}>
                    {t("vaultUi.import.reading", { done: s.reading.done, total: s.reading.total })}
                  </Progress>
                )
              ) : plan ? (
                <PlanView plan={plan} name={s.name} folder={s.folder} model={model} locked={importing} />
              ) : (
                <Rules />
              )}
              {s.importing && <progress aria-label={t("vaultUi.import.progress")} max={Math.max(s.importing.total, 1)} value={s.importing.done} />}
            </>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}
