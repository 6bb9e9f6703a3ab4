import { afterEach, describe, expect, it, vi } from "vitest";
import { attachScrollFade } from "./scrollFade";

/** A list whose geometry the test sets, counting every read of it (each read may lay the page out). */
function list(geometry: { scrollTop: number; scrollHeight: number; clientHeight: number }) {
  const el = document.createElement("div");
  el.style.padding = "4px 0 6px";
  document.body.append(el);
  const reads = { count: 0 };
  for (const key of ["scrollTop", "scrollHeight", "clientHeight"] as const) {
    Object.defineProperty(el, key, {
      configurable: true,
      get: () => {
        reads.count++;
        return geometry[key];
      },
    });
  }
  return { el, reads, geometry };
}

/** A size observer that reports only when the test says the browser laid the page out. */
class FakeResizeObserver {
  static all: FakeResizeObserver[] = [];
  readonly targets = new Set<Element>();
  constructor(private readonly report: () => void) {
    FakeResizeObserver.all.push(this);
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
  }
  static laidOut() {
    for (const o of FakeResizeObserver.all) if (o.targets.size > 0) o.report();
  }
}

const fades = (el: HTMLElement) => [el.hasAttribute("data-fade-top"), el.hasAttribute("data-fade-bottom")];
const microtasks = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  FakeResizeObserver.all = [];
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

describe("scroll fade", () => {
  it.each([
    { at: "at the top of a longer list", scrollTop: 0, expected: [false, true] },
    { at: "in the middle", scrollTop: 100, expected: [true, true] },
    { at: "at the end", scrollTop: 300, expected: [true, false] },
    { at: "within a pixel of the end", scrollTop: 299, expected: [true, false] },
  ])("fades the edges with more beyond them $at", ({ scrollTop, expected }) => {
    vi.stubGlobal("ResizeObserver", FakeResizeObserver);
    const { el } = list({ scrollTop, scrollHeight: 500, clientHeight: 200 });
    attachScrollFade(el);
    FakeResizeObserver.laidOut();
    expect(fades(el)).toEqual(expected);
    expect(el.style.getPropertyValue("--kv-fade-pad-top")).toBe("4px");
    expect(el.style.getPropertyValue("--kv-fade-pad-bottom")).toBe("6px");
  });

  it("reads the list's layout when the browser reports sizes, not as children come, and follows scrolling", async () => {
    vi.stubGlobal("ResizeObserver", FakeResizeObserver);
    const { el, reads, geometry } = list({ scrollTop: 0, scrollHeight: 200, clientHeight: 200 });
    const stop = attachScrollFade(el);
    el.append(document.createElement("p"), document.createElement("p"));
    await microtasks();
    expect(reads.count).toBe(0);
    // The new children are watched, so the next layout reports them.
    expect(FakeResizeObserver.all[0]!.targets.size).toBe(3);

    geometry.scrollHeight = 500;
    FakeResizeObserver.laidOut();
    expect(reads.count).toBeGreaterThan(0);
    expect(fades(el)).toEqual([false, true]);

    geometry.scrollTop = 300;
    el.dispatchEvent(new Event("scroll"));
    expect(fades(el)).toEqual([true, false]);

    stop();
    geometry.scrollTop = 0;
    el.dispatchEvent(new Event("scroll"));
    expect(fades(el)).toEqual([true, false]);
  });

  it("writes to the list only when the fade changes", () => {
    vi.stubGlobal("ResizeObserver", FakeResizeObserver);
    const { el, geometry } = list({ scrollTop: 100, scrollHeight: 500, clientHeight: 200 });
    attachScrollFade(el);
    FakeResizeObserver.laidOut();
    // Every write may restyle the list, even one of the value it already has.
    const writes: string[] = [];
    const setProperty = el.style.setProperty.bind(el.style);
    vi.spyOn(el.style, "setProperty").mockImplementation((name, value) => (writes.push(name), setProperty(name, value)));
    const toggle = el.toggleAttribute.bind(el);
    vi.spyOn(el, "toggleAttribute").mockImplementation((name, force) => (writes.push(name), toggle(name, force)));
    FakeResizeObserver.laidOut();
    geometry.scrollTop = 120;
    el.dispatchEvent(new Event("scroll"));
    expect(writes).toEqual([]);

    geometry.scrollTop = 300;
    el.dispatchEvent(new Event("scroll"));
    expect(writes).toEqual(["data-fade-bottom"]);
    expect(fades(el)).toEqual([true, false]);
  });

  it("without a size observer, follows children as they come", async () => {
    vi.stubGlobal("ResizeObserver", undefined);
    const { el, geometry } = list({ scrollTop: 0, scrollHeight: 200, clientHeight: 200 });
    attachScrollFade(el);
    expect(fades(el)).toEqual([false, false]);
    geometry.scrollHeight = 500;
    el.append(document.createElement("p"));
    await microtasks();
    expect(fades(el)).toEqual([false, true]);
  });
});
