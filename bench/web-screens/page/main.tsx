// The benchmark's page: the workspace's file tree over 20,000 files and its search panel over 10,000
// notes, each in a real controller over memory storage, drawn by React as the app draws them.
import "../../../web/packages/ui/src/styles.css";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { MemoryFileSystem, MemoryStateStore } from "../../../web/packages/sync/src/index";
import { SearchClient } from "../../../web/packages/search/src/index";
import { setLocale, t } from "../../../web/src/lib/messages";
import { WorkspaceController } from "../../../web/src/workspace/controller";
import { WorkspaceContext } from "../../../web/src/workspace/context";
import { FileTree } from "../../../web/src/workspace/screens/FileTree";
import { EXACT_DELAY_MS, SearchPanel } from "../../../web/src/workspace/screens/SearchPanel";
import "../../../web/src/workspace/screens/screens.css";
import { spread } from "../../web-stats";
// @ts-expect-error plain JavaScript fixtures shared with the web-core benchmark
import { notePath, vault } from "../../web-core/fixtures.mjs";

declare global {
  interface Window {
    bench: { tree(): Promise<string[]>; search(): Promise<string[]>; searchFigures(): Promise<SearchFigures> };
  }
}

const line = (name: string, value: string) => name.padEnd(58) + value;
const fmt = (n: number) => n.toFixed(1).padStart(7) + " ms";
/** Resolves once the browser has drawn what was rendered before the call. */
const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const frame = () => new Promise<number>((resolve) => requestAnimationFrame((t) => resolve(t)));

async function controllerOver(files: { path: string; content?: string }[], search: SearchClient | null): Promise<WorkspaceController> {
  const fs = new MemoryFileSystem();
  const state = new MemoryStateStore();
  const encoder = new TextEncoder();
  for (const f of files) await fs.writeAtomic(f.path, encoder.encode(f.content ?? "x"));
  const controller = new WorkspaceController(`local:bench-${files.length}`, { storage: async () => ({ fs, state }), remoteVaultId: null, realtime: false, search });
  await controller.start();
  return controller;
}

const host = document.getElementById("root")!;
const queries = new QueryClient();

/** Mounts body in a sidebar of the app's size, and beside it what else the app shows by then. */
function mount(controller: WorkspaceController, body: React.ReactNode, beside?: React.ReactNode) {
  const root = createRoot(host);
  flushSync(() =>
    root.render(
      <QueryClientProvider client={queries}>
        <WorkspaceContext.Provider value={controller}>
          <div className="kv-vault-sidebar" style={{ width: 260, height: 860 }}>
            {body}
          </div>
          {beside}
        </WorkspaceContext.Provider>
      </QueryClientProvider>,
    ),
  );
  return root;
}

async function tree(): Promise<string[]> {
  const words = ["meeting", "plan", "journal", "reading", "idea", "trip", "budget", "letter"];
  const files = Array.from({ length: 20_000 }, (_, i) => ({ path: notePath(i, `Note ${i} ${words[i % words.length]}`) as string, content: "" }));
  const controller = await controllerOver(files, null);
  const out: string[] = [];

  const firsts: number[] = [];
  for (let run = 0; run < 7; run++) {
    const t = performance.now();
    const root = mount(controller, <FileTree />);
    await painted();
    firsts.push(performance.now() - t);
    if (run < 6) root.unmount();
    else {
      // Keyboard moves: Down through the rows, opening each closed folder on the way with Right.
      const keys: number[] = [];
      let rowsDrawn = 0;
      let opened = 0;
      (host.querySelector('[role="treeitem"]') as HTMLElement).focus();
      for (let press = 0; press < 3_000; press++) {
        const row = document.activeElement as HTMLElement;
        const open = row.getAttribute("aria-expanded") === "false";
        if (open) opened++;
        const t0 = performance.now();
        row.dispatchEvent(new KeyboardEvent("keydown", { key: open ? "ArrowRight" : "ArrowDown", bubbles: true, cancelable: true }));
        await frame();
        keys.push(performance.now() - t0);
        rowsDrawn = Math.max(rowsDrawn, host.querySelectorAll('[role="treeitem"]').length);
      }
      const scroller = host.querySelector(".kv-tree__scroll") as HTMLElement;
      const rows = Math.round(scroller.scrollHeight / 26);
      out.push(line("first draw of the tree (folders closed), 7 runs", spread(firsts, fmt)));
      out.push(line(`key press to next frame, ${keys.length} presses (${opened} folders opened)`, spread(keys, fmt)));
      out.push(`  rows in the tree at the end ${rows}, rows in the page at most ${rowsDrawn}; focus on "${(document.activeElement as HTMLElement).dataset.path}"`);
      root.unmount();
    }
  }
  controller.stop();
  return out;
}

/** Types the query into the field a key at a time, as fast as `gap` ms per key. */
async function type(field: HTMLInputElement, query: string, gap: number): Promise<number> {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  let last = 0;
  for (let n = 1; n <= query.length; n++) {
    setValue.call(field, query.slice(0, n));
    field.dispatchEvent(new Event("input", { bubbles: true }));
    last = performance.now();
    await new Promise((r) => setTimeout(r, gap));
  }
  return last;
}

/** One search form's askings after its first, and its first asking, each split into its parts. */
export interface FormFigures {
  query: string;
  /** What the panel's status line said of the results. */
  status: string;
  drawn: number[];
  search: number[];
  messages: number[];
  render: number[];
  first: Split;
  slowest: Split;
}

export interface SearchFigures {
  /** From the last key typed to the results drawn, every form's later askings. */
  fromKey: number[];
  /** From the search asked to the results drawn, every form's later askings. */
  fromAsk: number[];
  forms: FormFigures[];
}

/**
 * Search as you type over 10,000 notes: each form of query typed a key at a time, four rounds, the
 * first round apart (a form's first asking).
 */
async function searchFigures(): Promise<SearchFigures> {
  const files = vault({ notes: 10_000, bigNotes: 0, attachments: 0 }) as { path: string; content?: string }[];
  const client = new SearchClient();
  const controller = await controllerOver(files, client);
  await client.search("zzzz", 1);
  // When the panel asks and what it was answered, to tell the pause after the last key from the search.
  // When the answer reached the page and how long the worker searched, to split the rest into the
  // messages both ways and the drawing of the results.
  let asked = 0;
  let answered = 0;
  let searchMs = 0;
  let answer: Promise<unknown> = Promise.resolve();
  const ask = client.search.bind(client);
  client.search = (q, limit) => {
    asked = performance.now();
    const p = ask(q, limit).then((result) => {
      answered = performance.now();
      searchMs = result.ms;
      return result;
    });
    answer = p;
    return p;
  };
  // The app's workspace has drawn its note pane, whose label fills a placeholder of the message
  // catalog, before anyone can search; the page draws that label too, so that the first results
  // are not the first text the catalog ever filled in, as they never are in the app.
  const pane = <section aria-label={t("panels.pane.label", { n: 1 })} />;
  const root = mount(controller, <SearchPanel onQueryChange={() => undefined} />, pane);
  await painted();
  const field = host.querySelector("input") as HTMLInputElement;
  // The last change to the page: the results drawn for the answer.
  let changed = 0;
  new MutationObserver(() => (changed = performance.now())).observe(host, { subtree: true, childList: true, characterData: true });
  const sample = files[123]!.content!.split(/\s+/).filter((w) => /^[a-z]{5,}$/.test(w));
  const queries = [sample[0]!, `${sample[1]} ${sample[2]}`, "tag:project/alpha", `"${sample[3]} ${sample[4]}"`, `${sample[5]!.slice(0, 3)} -${sample[6]}`, "meeting notes"];
  const fromKey: number[] = [];
  const fromAsk: number[] = [];
  const forms = new Map<string, FormFigures>();
  for (let round = 0; round < 4; round++) {
    for (const query of queries) {
      const lastKey = await type(field, query, 60);
      while (asked < lastKey) await new Promise((r) => setTimeout(r, 1));
      const askedAt = asked;
      await answer;
      await painted();
      await painted();
      const asking = { drawn: changed - askedAt, search: searchMs, messages: answered - askedAt - searchMs, render: changed - answered };
      // Marked for a trace of the run (the Performance panel shows these beside the browser's work).
      performance.measure(`${round === 0 ? "first search" : "search"} ${query}`, { start: askedAt, end: changed });
      const form = forms.get(query);
      if (!form) {
        const status = host.querySelector(".kv-search__status")?.textContent ?? "";
        forms.set(query, { query, status, drawn: [], search: [], messages: [], render: [], first: asking, slowest: asking });
      } else {
        fromKey.push(changed - lastKey);
        fromAsk.push(changed - askedAt);
        form.drawn.push(asking.drawn);
        form.search.push(asking.search);
        form.messages.push(asking.messages);
        form.render.push(asking.render);
        if (form.drawn.length === 1 || asking.drawn > form.slowest.drawn) form.slowest = asking;
      }
      setValue(field, "");
      await painted();
    }
  }
  root.unmount();
  controller.stop();
  return { fromKey, fromAsk, forms: [...forms.values()] };
}

async function search(): Promise<string[]> {
  const { fromKey, fromAsk, forms } = await searchFigures();
  return [
    line(`last key to results drawn (includes the ${EXACT_DELAY_MS} ms pause)`, spread(fromKey, fmt)),
    line("search asked to results drawn", `${spread(fromAsk, fmt)}   (goal p95 < 10 ms)`),
    line("each form's first asking, asked to drawn", `${spread(forms.map((f) => f.first.drawn), fmt)}   (goal p95 < 10 ms)`),
    ...forms.flatMap((form) => [
      line(`  ${form.query} → ${form.status}; asked to drawn`, `${spread(form.drawn, fmt)}   (goal p95 < 10 ms)`),
      line("      search in the worker", spread(form.search, fmt)),
      line("      messages to the worker and back", spread(form.messages, fmt)),
      line("      answer to results drawn", spread(form.render, fmt)),
      line("      its first asking (not in the figures above)", parts(form.first)),
      line("      its slowest later asking", parts(form.slowest)),
    ]),
  ];
}

export interface Split {
  drawn: number;
  search: number;
  messages: number;
  render: number;
}

/** One asking's time and its parts: the worker's search, the messages, the drawing. */
const parts = (s: Split) => `${fmt(s.drawn)} = search ${s.search.toFixed(1)} + messages ${s.messages.toFixed(1)} + drawing ${s.render.toFixed(1)} ms`;

function setValue(field: HTMLInputElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

setLocale("en");
window.bench = { tree, search, searchFigures };
document.title = "ready";
