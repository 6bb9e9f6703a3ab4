// Drives the canvas and graph benchmark in chromium. Started by run.mjs, which bundles this file.
import type { Page } from "playwright-core";
import { launchBrowser, serveDir } from "../../web/tests/browser/harness";
import { percentile } from "../web-stats";

const [canvasDir, graphDir] = process.argv.slice(2) as [string, string];
const NOTES = 10_000;
const LINKS = 30_000;
const CARDS = 1_000;
const MEASURE_MS = 3_000;

/** A small seeded generator, so every run draws the same vault and canvas. */
function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** 10,000 notes in 100 folders with 30,000 distinct links between them, some tags. */
function bigVault(): Record<string, string> {
  const random = seeded(7);
  const name = (i: number) => `Note ${i}`;
  const links = new Map<number, number[]>();
  const pairs = new Set<string>();
  while (pairs.size < LINKS) {
    const a = Math.floor(random() * NOTES);
    // Mostly near neighbours, some far: a vault has clusters.
    const b = random() < 0.8 ? (a + 1 + Math.floor(random() * 50)) % NOTES : Math.floor(random() * NOTES);
    const key = a < b ? `${a}-${b}` : `${b}-${a}`;
    if (a === b || pairs.has(key)) continue;
    pairs.add(key);
    (links.get(a) ?? links.set(a, []).get(a)!).push(b);
  }
  const files: Record<string, string> = {};
  for (let i = 0; i < NOTES; i++) {
    const body = (links.get(i) ?? []).map((b) => `See [[${name(b)}]].`).join("\n");
    files[`Folder ${i % 100}/${name(i)}.md`] = `# ${name(i)}\n\n${body}\n\n#topic${i % 20}\n`;
  }
  return files;
}

/** 1,000 cards on a grid, a tenth of them files, with 500 arrows and a few groups. */
function bigCanvas(): string {
  const nodes: Record<string, unknown>[] = [];
  const edges: Record<string, unknown>[] = [];
  const columns = 40;
  for (let i = 0; i < CARDS; i++) {
    const x = (i % columns) * 320;
    const y = Math.floor(i / columns) * 200;
    nodes.push(
      i % 10 === 0
        ? { id: `n${i}`, type: "file", file: `Folder ${i % 100}/Note ${i}.md`, x, y, width: 260, height: 150 }
        : { id: `n${i}`, type: "text", text: `# Card ${i}\n- first **point**\n- second point\nsome plain words`, x, y, width: 260, height: 150, color: String((i % 6) + 1) },
    );
    if (i % 2 === 0 && (i + 1) % columns !== 0) edges.push({ id: `e${i}`, fromNode: `n${i}`, toNode: `n${i + 1}`, label: i % 8 === 0 ? "next" : undefined });
  }
  return JSON.stringify({ nodes, edges }, null, "\t");
}

/** Frames drawn while `drive` runs, from the page's own animation-frame clock. */
async function framesWhile(page: Page, drive: () => Promise<void>): Promise<{ fps: number; p50: number; p95: number; max: number }> {
  await page.evaluate(() => {
    const w = window as unknown as { frameTimes: number[]; counting: boolean };
    w.frameTimes = [];
    w.counting = true;
    const tick = (at: number) => {
      w.frameTimes.push(at);
      if (w.counting) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await drive();
  const times = await page.evaluate(() => {
    const w = window as unknown as { frameTimes: number[]; counting: boolean };
    w.counting = false;
    return w.frameTimes;
  });
  const gaps = times.slice(1).map((t, i) => t - times[i]!).sort((a, b) => a - b);
  if (gaps.length === 0) return { fps: 0, p50: NaN, p95: NaN, max: NaN };
  const span = times[times.length - 1]! - times[0]!;
  return { fps: ((times.length - 1) * 1000) / span, p50: percentile(gaps, 50), p95: percentile(gaps, 95), max: gaps[gaps.length - 1]! };
}

/** Pans by dragging and zooms with the wheel at the middle of a box, in turns, for a while. */
async function panAndZoom(page: Page, box: { x: number; y: number; width: number; height: number }, zoomWithCtrl: boolean): Promise<void> {
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const until = Date.now() + MEASURE_MS;
  let turn = 0;
  while (Date.now() < until) {
    if (turn % 2 === 0) {
      await page.mouse.move(cx, cy);
      await page.mouse.down();
      for (let i = 1; i <= 20; i++) await page.mouse.move(cx + Math.sin(i / 3) * 150, cy + Math.cos(i / 3) * 100);
      await page.mouse.up();
    } else {
      await page.mouse.move(cx, cy);
      if (zoomWithCtrl) await page.keyboard.down("Control");
      for (let i = 0; i < 10; i++) await page.mouse.wheel(0, i < 5 ? -60 : 60);
      if (zoomWithCtrl) await page.keyboard.up("Control");
    }
    turn++;
  }
}

/** Milliseconds per second that the page's thread spent running script while `drive` ran. */
async function scriptWhile(page: Page, drive: () => Promise<void>): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.start");
  const started = Date.now();
  await drive();
  const elapsed = Date.now() - started;
  const { profile } = (await cdp.send("Profiler.stop")) as { profile: { nodes: { id: number; callFrame: { functionName: string } }[]; samples: number[]; timeDeltas: number[] } };
  await cdp.detach();
  const names = new Map(profile.nodes.map((n) => [n.id, n.callFrame.functionName]));
  let script = 0;
  profile.samples.forEach((id, i) => {
    if (!["(idle)", "(program)", "(garbage collector)", "(root)"].includes(names.get(id) ?? "")) script += profile.timeDeltas[i] ?? 0;
  });
  return script / 1000 / (elapsed / 1000);
}

/**
 * What this machine's WebGL does with the same number of dots and lines and nothing else: a
 * minimal shader, one draw call each, no labels and no picking. The ceiling for any renderer here.
 */
async function webglCeiling(page: Page, points: number, lines: number): Promise<number> {
  return page.evaluate(
    ({ points, lines }) =>
      new Promise<number>((done) => {
        const canvas = document.createElement("canvas");
        canvas.width = 1384;
        canvas.height = 728;
        document.body.append(canvas);
        const gl = canvas.getContext("webgl2")!;
        const program = (fragment: string) => {
          const p = gl.createProgram()!;
          const vertex = "#version 300 es\nin vec2 p; uniform vec2 o; void main() { gl_Position = vec4(p + o, 0, 1); gl_PointSize = 8.0; }";
          for (const [type, source] of [[gl.VERTEX_SHADER, vertex], [gl.FRAGMENT_SHADER, fragment]] as const) {
            const shader = gl.createShader(type)!;
            gl.shaderSource(shader, source);
            gl.compileShader(shader);
            gl.attachShader(p, shader);
          }
          gl.linkProgram(p);
          return p;
        };
        const dot = program("#version 300 es\nprecision mediump float; out vec4 c; void main() { vec2 d = gl_PointCoord - 0.5; if (dot(d, d) > 0.25) discard; c = vec4(0.3, 0.3, 0.3, 1); }");
        const line = program("#version 300 es\nprecision mediump float; out vec4 c; void main() { c = vec4(0.8, 0.8, 0.8, 1); }");
        let seed = 1;
        const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 2 - 1;
        const buffer = (n: number) => {
          const b = gl.createBuffer();
          gl.bindBuffer(gl.ARRAY_BUFFER, b);
          gl.bufferData(gl.ARRAY_BUFFER, Float32Array.from({ length: n }, random), gl.STATIC_DRAW);
          return b;
        };
        const dots = buffer(points * 2);
        const segments = buffer(lines * 4);
        let frames = 0;
        const start = performance.now();
        const draw = (p: WebGLProgram, b: WebGLBuffer | null, mode: number, count: number, t: number) => {
          gl.useProgram(p);
          gl.bindBuffer(gl.ARRAY_BUFFER, b);
          gl.enableVertexAttribArray(0);
          gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
          gl.uniform2f(gl.getUniformLocation(p, "o"), Math.sin(t / 300) * 0.1, 0);
          gl.drawArrays(mode, 0, count);
        };
        const tick = (t: number) => {
          frames++;
          gl.clearColor(1, 1, 1, 1);
          gl.clear(gl.COLOR_BUFFER_BIT);
          draw(line, segments, gl.LINES, lines * 2, t);
          draw(dot, dots, gl.POINTS, points, t);
          if (t - start < 2000) requestAnimationFrame(tick);
          else {
            canvas.remove();
            done(frames / ((t - start) / 1000));
          }
        };
        requestAnimationFrame(tick);
      }),
    { points, lines },
  );
}

const fps = (label: string, f: { fps: number; p50: number; p95: number; max: number }, target: string) =>
  `  ${label.padEnd(52)} ${f.fps.toFixed(1).padStart(5)} frames/s   ` +
  (f.fps === 0 ? "no frame drawn" : `frame p50 ${f.p50.toFixed(1)} ms   p95 ${f.p95.toFixed(1)} ms   max ${f.max.toFixed(1)} ms`) +
  `   (target ${target})`;

const browser = await launchBrowser();
const graphSite = await serveDir(graphDir);
const canvasSite = await serveDir(canvasDir);
try {
  console.log(`chromium ${browser.version()}, WebGL by ${await (async () => {
    const page = await browser.newPage();
    const renderer = await page.evaluate(() => {
      const gl = document.createElement("canvas").getContext("webgl2")!;
      const info = gl.getExtension("WEBGL_debug_renderer_info");
      return info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : "unknown";
    });
    await page.close();
    return renderer;
  })()}`);

  // ---- graph ----
  const files = bigVault();
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(graphSite.url + "/index.html");
  await page.waitForFunction(() => window.graphFixture !== undefined);
  const preload = await page.evaluate(() => window.graphFixture.timeline.preload);
  const firsts: number[] = [];
  const links: number[] = [];
  for (let run = 0; run < 3; run++) {
    const started = Date.now();
    await page.evaluate((files) => window.graphFixture.mount({ files, vaultId: "bench" }), files);
    await page.waitForFunction(() => window.graphFixture.timeline.firstFrame > 0, null, { timeout: 60_000 });
    const t = await page.evaluate(() => window.graphFixture.timeline);
    firsts.push(t.firstFrame - t.mounted);
    links.push(Date.now() - started - (t.firstFrame - t.mounted));
  }
  const edges = Number((await page.getByRole("img").getAttribute("aria-label"))!.match(/and (\d+) links/)![1]);
  console.log(`\ngraph of ${NOTES} notes and ${edges} links`);
  console.log(`  ${"link graph built by the page (not part of the view)".padEnd(52)} ${links.map((ms) => `${ms.toFixed(0)} ms`).join(", ")}`);
  console.log(`  ${"renderer made ahead as the workspace opens".padEnd(52)} ${preload.toFixed(0)} ms   (off the first frame; not timed below)`);
  console.log(`  ${"panel mounted to first frame".padEnd(52)} ${firsts.map((ms) => `${ms.toFixed(0)} ms`).join(", ")}   (goal: every open ≤ 1000 ms)`);

  // The last mount's layout is running (8 s for this size): pan and zoom meanwhile.
  const box = (await page.locator(".kv-graph-drawing").boundingBox())!;
  const running = await page.evaluate(() => window.graphFixture.laying());
  let graphFrames = { fps: 0, p50: NaN, p95: NaN, max: NaN };
  const script = await scriptWhile(page, async () => void (graphFrames = await framesWhile(page, () => panAndZoom(page, box, false))));
  const stillRunning = await page.evaluate(() => window.graphFixture.laying());
  console.log(fps(`pan and zoom while the layout runs (${running && stillRunning ? "it ran throughout" : "it stopped meanwhile"})`, graphFrames, "30 frames/s"));
  console.log(`  ${"  script on the page's thread meanwhile".padEnd(52)} ${script.toFixed(0)} ms per second (layout positions, drawing, input)`);
  await page.waitForFunction(() => !window.graphFixture.laying(), null, { timeout: 30_000 });
  console.log(fps("pan and zoom after the layout stopped", await framesWhile(page, () => panAndZoom(page, box, false)), "-"));
  const idle = await framesWhile(page, () => new Promise((done) => setTimeout(done, 1000)));
  console.log(fps("idle, for comparison", idle, "-"));
  console.log(`  ${"this machine's WebGL with the same dots and lines alone".padEnd(52)} ${(await webglCeiling(page, NOTES, edges)).toFixed(1).padStart(5)} frames/s (minimal shader; the ceiling for any renderer here)`);
  await page.close();

  // ---- canvas ----
  const board = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await board.goto(canvasSite.url + "/index.html");
  await board.waitForFunction(() => window.canvasFixture !== undefined);
  const text = bigCanvas();
  const noteFiles: Record<string, string> = {};
  for (let i = 0; i < CARDS; i += 10) noteFiles[`Folder ${i % 100}/Note ${i}.md`] = `---\ntags: x\n---\n# Note ${i}\n\nSome **text** of the note.\n- a point\n`;
  const opened = await board.evaluate(
    ({ text, noteFiles }) =>
      new Promise<number>((done) => {
        const start = performance.now();
        window.canvasFixture.mount({ text, files: noteFiles });
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - start)));
      }),
    { text, noteFiles },
  );
  const area = (await board.getByRole("application").boundingBox())!;
  const cards = await board.locator("[data-node]").count();
  console.log(`\ncanvas of ${cards} cards and ${JSON.parse(text).edges.length} arrows (${(text.length / 1024).toFixed(0)} KB)`);
  console.log(`  ${"opened to first frame".padEnd(52)} ${opened.toFixed(0)} ms`);
  const zoomed = await board.locator(".kv-canvas-layer").evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).a);
  console.log(fps(`pan and zoom with every card in view (zoom ${zoomed.toFixed(2)})`, await framesWhile(board, () => panAndZoom(board, area, true)), "30 frames/s"));
  await board.getByRole("button", { name: "Zoom in" }).click();
  for (let i = 0; i < 8; i++) await board.getByRole("button", { name: "Zoom in" }).click();
  console.log(fps("pan and zoom close up", await framesWhile(board, () => panAndZoom(board, area, true)), "30 frames/s"));
  console.log(`  (no text written: ${await board.evaluate(() => window.canvasFixture.calls.writes.length)} saves during panning and zooming)`);
  await board.close();
} finally {
  await browser.close();
  await graphSite.close();
  await canvasSite.close();
}
