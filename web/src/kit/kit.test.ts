import { describe, expect, it } from "vitest";
import { placeMenu } from "./menuPlacement";
import { ringGeometry } from "./progressRing";
import { sameRoundedSize } from "./useElementSize";

describe("placeMenu", () => {
  const panel = { left: 100, top: 50, right: 780, bottom: 410 }; // 680 × 360
  const size = { width: 200, height: 150 };

  it("opens down and to the right of the point when it fits", () => {
    expect(placeMenu({ x: 200, y: 100 }, size, panel)).toEqual({
      left: 200,
      top: 100,
      maxHeight: 344,
      transformOrigin: "top left",
    });
  });

  it("near the lower right corner opens up and to the left, 8 px inside the panel", () => {
    expect(placeMenu({ x: 775, y: 405 }, size, panel)).toEqual({
      left: 572,
      top: 252,
      maxHeight: 344,
      transformOrigin: "bottom right",
    });
    // a point right at the corner still leaves the 8 px margin
    const p = placeMenu({ x: 779, y: 409 }, size, panel);
    expect(p.left + size.width).toBe(panel.right - 8);
    expect(p.top + size.height).toBe(panel.bottom - 8);
  });

  it("flips at the last pixel where the menu and its margin no longer fit", () => {
    expect(placeMenu({ x: 572, y: 100 }, size, panel).transformOrigin).toBe("top left");
    expect(placeMenu({ x: 573, y: 100 }, size, panel).transformOrigin).toBe("top right");
    expect(placeMenu({ x: 200, y: 252 }, size, panel).transformOrigin).toBe("top left");
    expect(placeMenu({ x: 200, y: 253 }, size, panel).transformOrigin).toBe("bottom left");
  });

  it("keeps a menu that opened to the left inside the left edge", () => {
    // too close to both edges of a narrow area: clamped to left + 8
    expect(placeMenu({ x: 250, y: 60 }, size, { left: 100, top: 50, right: 400, bottom: 410 }).left).toBe(108);
  });

  it("caps the height of a tall menu at the area less 16 px and keeps it inside", () => {
    const p = placeMenu({ x: 200, y: 300 }, { width: 200, height: 900 }, panel);
    expect(p.maxHeight).toBe(344);
    expect(p.top).toBe(58);
  });
});

describe("ringGeometry", () => {
  it.each([
    [0.25, 0.75],
    [0, 1],
    [1, 0],
    [-0.5, 1],
    [1.7, 0],
    [Number.NaN, 1],
  ])("progress %f leaves %f of the circle undrawn", (progress, undrawn) => {
    const g = ringGeometry(40, 4, progress);
    expect(g.radius).toBe(18);
    expect(g.circumference).toBeCloseTo(2 * Math.PI * 18, 10);
    expect(g.dashOffset).toBeCloseTo(g.circumference * undrawn, 10);
  });
});

describe("sameRoundedSize", () => {
  it.each([
    [{ width: 100.2, height: 50 }, { width: 100.4, height: 50.3 }, true],
    [{ width: 100.4, height: 50 }, { width: 100.6, height: 50 }, false],
    [{ width: 100, height: 50.49 }, { width: 100, height: 50.51 }, false],
  ])("%j and %j: %s", (a, b, same) => {
    expect(sameRoundedSize(a, b)).toBe(same);
  });
});
