// The benchmark's page: zips made in memory, picked as files, read and planned as the import dialog
// does; beside it the same archive read one entry at a time (its local header, then its bytes),
// which is how each entry was read before the wanted entries were read together.
import { zipSync } from "fflate";
import { isImportWorthReading, planImport } from "../../../web/packages/core/src/index";
import { readZip } from "../../../web/src/workspace/tools/importRead";
import { blobSource, checkLimits, listZip, readEntry } from "../../../web/src/workspace/tools/zip";
import { spread } from "../../web-stats";

declare global {
  interface Window {
    bench: Record<string, () => Promise<string[]>>;
  }
}

const encoder = new TextEncoder();
const id = (i: number) => (i * 2654435761).toString(16).padStart(8, "0").repeat(4).slice(0, 32);

/** A Notion-like export: pages in folders with ids in their names, linking to each other. */
function notionExport(pages: number, paragraphs: number): File {
  const files: Record<string, Uint8Array> = {};
  for (let i = 0; i < pages; i++) {
    const folder = `Export/Area ${i % 20} ${id(100000 + (i % 20))}`;
    let text = `# Page ${i}\n\n`;
    for (let p = 0; p < paragraphs; p++) text += `Paragraph ${p} of page ${i}, see [Page ${(i + 1) % pages}](Page%20${(i + 1) % pages}%20${id((i + 1) % pages)}.md) and more words.\n\n`;
    files[`${folder}/Page ${i} ${id(i)}.md`] = encoder.encode(text);
    if (i % 50 === 0) files[`${folder}/image ${i}.png`] = new Uint8Array(20_000).map((_, k) => (k * 31 + i) % 256);
  }
  const zip = zipSync(files);
  return new File([zip as BlobPart], "Export.zip", { type: "application/zip" });
}

/** The way before: every wanted entry read by itself from the file, in directory order. */
async function readOneByOne(file: File) {
  const source = blobSource(file);
  const entries = (await listZip(source)).filter((e) => !e.name.endsWith("/"));
  checkLimits(entries.filter((e) => isImportWorthReading(e.name)));
  const out = [];
  for (const e of entries) {
    out.push({ path: e.name, size: e.size, data: isImportWorthReading(e.name) ? await readEntry(source, e) : new Uint8Array(0) });
  }
  return out;
}

async function timed(work: () => Promise<number>): Promise<{ ms: number; files: number }> {
  const t0 = performance.now();
  const files = await work();
  return { ms: performance.now() - t0, files };
}

async function zip(): Promise<string[]> {
  const out: string[] = [];
  for (const [name, file] of [
    ["3,000 small pages", notionExport(3000, 1)],
    ["1,017 notes of ~14 KB", notionExport(1017, 80)],
  ] as const) {
    const now: number[] = [];
    const before: number[] = [];
    const reading: number[] = [];
    let planned = 0;
    // Taking turns, so that load on the machine falls on both alike.
    for (let round = 0; round < 3; round++) {
      const a = await timed(async () => {
        const t0 = performance.now();
        const entries = await readZip(file);
        reading.push(performance.now() - t0);
        return planImport(entries, { exists: () => false }).files.length;
      });
      const b = await timed(async () => planImport(await readOneByOne(file), { exists: () => false }).files.length);
      if (a.files !== b.files) throw new Error("the two ways planned different files");
      planned = a.files;
      now.push(a.ms);
      before.push(b.ms);
    }
    out.push(`${name} (${(file.size / 1048576).toFixed(1)} MB, ${planned} planned)`);
    out.push(`  read and planned, wanted entries read together   ${spread(now)}`);
    out.push(`    of which reading                               ${spread(reading)}`);
    out.push(`  read and planned, each entry read on its own     ${spread(before)}`);
  }
  return out;
}

window.bench = { zip };
document.title = "ready";
