import { beforeEach, describe, expect, it } from "vitest";
import { scriptedBackEnd, type ScriptedBackEnd } from "../stores/backEnd.testing";
import { boardStore } from "../stores/board";
import { escape } from "./keys";
import { viewStore } from "./viewStore";

let backEnd: ScriptedBackEnd;

beforeEach(() => {
  backEnd = scriptedBackEnd();
  backEnd.on("shell_collapse", () => null);
  boardStore.getState().setEditing(false);
  viewStore.getState().back();
});

const collapses = () => backEnd.commands().filter((c) => c.cmd === "shell_collapse").length;

describe("Escape", () => {
  // After each Escape: the view, edit mode, and how many times the panel was collapsed.
  it.each([
    ["edit mode ends it, then the grid collapses", () => boardStore.getState().setEditing(true), ["grid", false, 0], ["grid", false, 1]],
    ["a widget view goes back to the grid, then collapses", () => viewStore.getState().show({ name: "widget", widgetId: "w1" }), ["grid", false, 0], ["grid", false, 1]],
    ["the stats view goes back to the grid, then collapses", () => viewStore.getState().show({ name: "stats" }), ["grid", false, 0], ["grid", false, 1]],
  ])("on %s", async (_name, arrange, afterFirst, afterSecond) => {
    arrange();
    const state = () => [viewStore.getState().view.name, boardStore.getState().editing, collapses()];
    escape();
    await Promise.resolve();
    expect(state()).toEqual(afterFirst);
    escape();
    await Promise.resolve();
    expect(state()).toEqual(afterSecond);
  });
});

describe("view store", () => {
  it("pages with a direction and ignores the same page", () => {
    const { setPage } = viewStore.getState();
    setPage(2);
    expect([viewStore.getState().page, viewStore.getState().dir]).toEqual([2, 1]);
    setPage(1);
    expect([viewStore.getState().page, viewStore.getState().dir]).toEqual([1, -1]);
    setPage(1);
    expect([viewStore.getState().page, viewStore.getState().dir]).toEqual([1, -1]);
  });
});
