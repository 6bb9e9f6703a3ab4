import { describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { SIDEBAR_WIDTH_KEY, clampWidth, storedWidth, useSidebarWidth, widthForKey } from "./sidebarWidth";

function Edge() {
  const { width, edge } = useSidebarWidth();
  return (
    <div>
      <output>{width}</output>
      {edge}
    </div>
  );
}

describe("sidebar width", () => {
  it.each([
    [undefined, 240],
    ["", 240],
    ["wide", 240],
    ["-5", 240],
    ["0", 240],
    ["150", 200],
    ["333.4", 333],
    ["900", 400],
  ])("a stored %j gives %i", (text, width) => {
    expect(storedWidth(text)).toBe(width);
  });

  it.each([
    [300, "ArrowLeft", false, 284],
    [300, "ArrowRight", true, 340],
    [380, "ArrowRight", true, 400],
    [210, "ArrowLeft", true, 200],
    [300, "Home", false, 200],
    [300, "End", false, 400],
    [300, "Enter", false, null],
  ])("%i with %s (shift %s) gives %s", (width, key, shift, out) => {
    expect(widthForKey(width, key, shift)).toBe(out);
  });

  it("clamps and rounds a dragged width", () => {
    expect(clampWidth(150)).toBe(200);
    expect(clampWidth(250.6)).toBe(251);
  });

  it("drags, steps with keys and resets on double click, storing each change", () => {
    localStorage.setItem(SIDEBAR_WIDTH_KEY, "300");
    render(<Edge />);
    const edge = screen.getByRole("separator", { name: "Resize sidebar" });
    expect(edge.getAttribute("aria-valuenow")).toBe("300");
    expect(edge.getAttribute("aria-valuemin")).toBe("200");
    expect(edge.getAttribute("aria-valuemax")).toBe("400");
    edge.setPointerCapture = () => undefined;
    fireEvent.pointerDown(edge, { button: 0, clientX: 300, pointerId: 1 });
    fireEvent.pointerMove(edge, { clientX: 150, pointerId: 1 });
    expect(screen.getByRole("status").textContent).toBe("200");
    // Stored only when the drag ends.
    expect(localStorage.getItem(SIDEBAR_WIDTH_KEY)).toBe("300");
    fireEvent.pointerUp(edge, { pointerId: 1 });
    expect(localStorage.getItem(SIDEBAR_WIDTH_KEY)).toBe("200");
    fireEvent.keyDown(edge, { key: "End" });
    expect(localStorage.getItem(SIDEBAR_WIDTH_KEY)).toBe("400");
    fireEvent.doubleClick(edge);
    expect(localStorage.getItem(SIDEBAR_WIDTH_KEY)).toBe("240");
    expect(edge.getAttribute("aria-valuenow")).toBe("240");
  });
});
