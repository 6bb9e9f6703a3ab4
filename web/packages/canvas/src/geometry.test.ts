import { describe, expect, it } from "vitest";
import type { Side } from "./document";
import {
  bounds, clampZoom, edgePath, facingSide, fitView, insideGroup, isDoubleTap, pinchView, revealShift, sidePoint, zoomAt,
} from "./geometry";

const box = { x: 0, y: 0, width: 100, height: 50 };

describe("sides", () => {
  it.each<[Side, { x: number; y: number }]>([
    ["top", { x: 50, y: 0 }],
    ["right", { x: 100, y: 25 }],
    ["bottom", { x: 50, y: 50 }],
    ["left", { x: 0, y: 25 }],
  ])("the %s side's middle", (side, point) => {
    expect(sidePoint(box, side)).toEqual(point);
  });

  it.each<[{ x: number; y: number }, Side]>([
    [{ x: 300, y: 25 }, "right"],
    [{ x: -300, y: 30 }, "left"],
    [{ x: 50, y: 200 }, "bottom"],
    [{ x: 60, y: -1 }, "top"],
    // Measured against the box's own proportions: 100 right and 50 down is a tie, which goes vertical.
    [{ x: 150, y: 75 }, "bottom"],
    [{ x: 50, y: 25 }, "top"],
  ])("a point at %j faces the %s side", (point, side) => {
    expect(facingSide(box, point)).toBe(side);
  });
});

describe("edgePath", () => {
  it("joins two cards side by side right side to left side", () => {
    const right = { x: 300, y: 0, width: 100, height: 50 };
    const curve = edgePath(box, right, {});
    // reach = max(40, 200 / 3)
    const r = 200 / 3;
    expect(curve.path).toBe(`M 100 25 C ${100 + r} 25, ${300 - r} 25, 300 25`);
    expect(curve.middle).toEqual({ x: 200, y: 25 });
    expect(curve.end).toEqual({ x: 300, y: 25 });
  });

  it("uses the sides an arrow names, pushing control points outward by at least 40", () => {
    const below = { x: 0, y: 60, width: 100, height: 50 };
    const curve = edgePath(box, below, { fromSide: "right", toSide: "right" });
    expect(curve.path).toBe("M 100 25 C 140 25, 140 85, 100 85");
    expect(curve.middle).toEqual({ x: 130, y: 55 });
  });
});

describe("groups and bounds", () => {
  const group = { id: "g", x: 0, y: 0, width: 500, height: 400 };
  const nodes = [
    group,
    { id: "in", x: 10, y: 10, width: 100, height: 100 },
    { id: "edge", x: 0, y: 0, width: 500, height: 400 },
    { id: "half", x: 450, y: 10, width: 100, height: 100 },
    { id: "out", x: 600, y: 600, width: 10, height: 10 },
  ];

  it("counts only cards wholly inside a group, never the group itself", () => {
    expect(insideGroup(group, nodes).map((n) => n.id)).toEqual(["in", "edge"]);
  });

  it("draws a box around the cards, or none", () => {
    expect(bounds(nodes)).toEqual({ x: 0, y: 0, width: 610, height: 610 });
    expect(bounds([])).toBeNull();
  });
});

describe("viewport", () => {
  it.each([
    [0.01, 0.1],
    [1, 1],
    [5, 3],
  ])("clamps zoom %d to %d", (zoom, clamped) => {
    expect(clampZoom(zoom)).toBe(clamped);
  });

  it.each([0.05, 0.5, 2, 10])("zooming to %d at a board point keeps the world point under it", (zoom) => {
    const view = { x: 80, y: -40, zoom: 1.5 };
    const p = { x: 300, y: 200 };
    const worldBefore = { x: (p.x - view.x) / view.zoom, y: (p.y - view.y) / view.zoom };
    const next = zoomAt(view, p, zoom);
    expect(next.zoom).toBe(clampZoom(zoom));
    expect((p.x - next.x) / next.zoom).toBeCloseTo(worldBefore.x, 9);
    expect((p.y - next.y) / next.zoom).toBeCloseTo(worldBefore.y, 9);
  });

  it("pinches: zoom follows the spread, the world point under the middle follows the middle", () => {
    const start = { x: 10, y: 20, zoom: 1 };
    const next = pinchView(start, [{ x: 100, y: 100 }, { x: 200, y: 100 }], [{ x: 150, y: 300 }, { x: 350, y: 300 }]);
    expect(next.zoom).toBe(2);
    // The world point (140, 80) was under (150, 100) and is now under (250, 300).
    expect(next.x + 140 * 2).toBe(250);
    expect(next.y + 80 * 2).toBe(300);
    // Fingers pressed together do not divide by zero, and zoom stays within its limits.
    expect(pinchView(start, [{ x: 5, y: 5 }, { x: 5, y: 5 }], [{ x: 0, y: 0 }, { x: 900, y: 0 }]).zoom).toBe(3);
  });

  it("fits the cards with a margin, centred, never past zoom 1", () => {
    const cards = [{ x: 100, y: 100, width: 920, height: 120 }];
    expect(fitView(cards, 1000, 600)).toEqual({ x: -60, y: 140, zoom: 1 });
    const wide = fitView([{ x: 0, y: 0, width: 1840, height: 100 }], 1000, 600);
    expect(wide.zoom).toBe(0.5);
    expect(wide.x).toBe(40);
    expect(wide.y).toBe(275);
    expect(fitView([], 1000, 600)).toEqual({ x: 80, y: 80, zoom: 1 });
    expect(fitView(cards, 0, 600)).toEqual({ x: 80, y: 80, zoom: 1 });
  });
});

describe("isDoubleTap", () => {
  const first = { x: 100, y: 100, time: 1000, target: "board" };
  it.each([
    ["a second tap soon after, near by", { x: 120, y: 110, time: 1350, target: "board" }, true],
    ["too late", { x: 100, y: 100, time: 1351, target: "board" }, false],
    ["too far", { x: 131, y: 100, time: 1100, target: "board" }, false],
    ["on another target", { x: 100, y: 100, time: 1100, target: "card" }, false],
  ])("%s", (_, next, expected) => {
    expect(isDoubleTap(first, next)).toBe(expected);
  });

  it("needs a previous tap", () => {
    expect(isDoubleTap(null, first)).toBe(false);
  });
});

describe("revealShift", () => {
  it.each([
    ["shown already", 400, 100, 60, 0],
    ["above the board", 400, -50, 60, 66],
    ["below the board", 400, 370, 60, -46],
    ["taller than the room keeps its top in sight", 400, 300, 1000, -284],
    ["no room at all", 30, 100, 60, 0],
  ])("%s", (_, board, top, height, shift) => {
    expect(revealShift(board, top, height)).toBe(shift);
  });
});
