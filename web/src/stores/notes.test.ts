import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Note } from "../shared/types/notes";
import { createNotesStore, pageKey } from "./notes";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "./backEnd.testing";

const note = (id: string, body: string, widgetId = "w1"): Note => ({
  id,
  widgetId,
  body,
  createdAt: 1,
  updatedAt: 1,
  archivedAt: null,
});

let backEnd: ScriptedBackEnd;
let store: ReturnType<typeof createNotesStore>;
const saves = () => backEnd.commands().filter((c) => c.cmd === "notes_save").map((c) => c.args.body);
const entry = (key = "w1") => store.getState().entries[key];

beforeEach(async () => {
  vi.useFakeTimers();
  backEnd = scriptedBackEnd();
  backEnd.on("notes_get", (args) => note("n1", "first", args.widgetId as string));
  backEnd.on("notes_save", (args) => note(args.id as string, args.body as string));
  store = createNotesStore();
  await store.getState().load("w1");
});

afterEach(() => vi.useRealTimers());

describe("note drafts", () => {
  it("save 400 ms after the last edit, once, with the last text", async () => {
    const { edit } = store.getState();
    edit("w1", "firs");
    await vi.advanceTimersByTimeAsync(300);
    edit("w1", "first line");
    await vi.advanceTimersByTimeAsync(399);
    expect(saves()).toEqual([]);
    expect(entry().saveState).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toEqual(["first line"]);
    expect(entry()).toMatchObject({ saveState: "saved", draft: "first line", error: null });
    expect(entry().note.body).toBe("first line");
  });

  it("typing during a save ends pending and saves the newer text after it", async () => {
    backEnd.hold("notes_save");
    store.getState().edit("w1", "draft one");
    await vi.advanceTimersByTimeAsync(400);
    expect(entry().saveState).toBe("saving");

    store.getState().edit("w1", "draft one and two");
    backEnd.held[0].resolve(note("n1", "draft one"));
    await settle();
    expect(entry()).toMatchObject({ saveState: "pending", draft: "draft one and two" });
    expect(backEnd.held).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(400);
    expect(backEnd.held.map((c) => c.args.body)).toEqual(["draft one", "draft one and two"]);
    backEnd.held[1].resolve(note("n1", "draft one and two"));
    await settle();
    expect(entry().saveState).toBe("saved");
  });

  it("a flush while a save runs waits for it and then saves what is newer", async () => {
    backEnd.hold("notes_save");
    store.getState().edit("w1", "a");
    await vi.advanceTimersByTimeAsync(400);
    store.getState().edit("w1", "ab");
    const flushed = store.getState().flushAll();
    await settle();
    expect(backEnd.held).toHaveLength(1);
    backEnd.held[0].resolve(note("n1", "a"));
    await settle();
    expect(backEnd.held.map((c) => c.args.body)).toEqual(["a", "ab"]);
    backEnd.held[1].resolve(note("n1", "ab"));
    await flushed;
    expect(entry().saveState).toBe("saved");
    // the edit's own timer was taken over by the flush
    await vi.advanceTimersByTimeAsync(1000);
    expect(backEnd.held).toHaveLength(2);
  });

  it("a failed save keeps the draft and shows the message; the next edit retries", async () => {
    backEnd.on("notes_save", () => {
      throw { kind: "invalidInput", message: "a note page holds at most 1048576 bytes" };
    });
    store.getState().edit("w1", "too much");
    await vi.advanceTimersByTimeAsync(400);
    expect(entry()).toMatchObject({
      saveState: "error",
      draft: "too much",
      error: "a note page holds at most 1048576 bytes",
    });

    backEnd.on("notes_save", (args) => note("n1", args.body as string));
    store.getState().edit("w1", "less");
    await vi.advanceTimersByTimeAsync(400);
    expect(entry()).toMatchObject({ saveState: "saved", error: null });
  });

  it("sends nothing when the draft is back to the saved text", async () => {
    store.getState().edit("w1", "firstx");
    store.getState().edit("w1", "first");
    await vi.advanceTimersByTimeAsync(400);
    expect(saves()).toEqual([]);
    expect(entry().saveState).toBe("saved");
  });

  it("forget drops the widget's entries and their pending saves", async () => {
    store.getState().openPage(note("old", "earlier", "w1"));
    store.getState().openPage(note("other", "elsewhere", "w2"));
    store.getState().edit("w1", "unsaved");
    store.getState().edit(pageKey("old"), "unsaved too");
    store.getState().forget("w1");
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toEqual([]);
    expect(Object.keys(store.getState().entries)).toEqual([pageKey("other")]);
  });

  it("loads a widget's page once while a load is in flight", async () => {
    backEnd.hold("notes_get");
    const one = store.getState().load("w2");
    const two = store.getState().load("w2");
    expect(backEnd.held).toHaveLength(1);
    backEnd.held[0].resolve(note("n2", "hello", "w2"));
    await Promise.all([one, two]);
    expect(store.getState().entries.w2).toMatchObject({ draft: "hello", saveState: "idle" });
  });
});
