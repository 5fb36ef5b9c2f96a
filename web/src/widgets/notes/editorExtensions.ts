// The note editor's CodeMirror parts: the markdown presentation (markers
// hidden on lines the cursor is not on), the list and style key bindings,
// pasting an address over a selection, and opening links.
import { EditorSelection, type EditorState, type Extension, type Range, type Text } from "@codemirror/state";
import {
  Decoration,
  type DecorationSet,
  EditorView,
  type KeyBinding,
  ViewPlugin,
  type ViewUpdate,
  WidgetType,
} from "@codemirror/view";
import { openUrl } from "../../platform";
import {
  backspaceAfterMarker,
  enterAtEnd,
  indentLine,
  inlineTokens,
  type InlineToken,
  lineInfo,
  outdent,
  pastedAddress,
  toggleHeading,
} from "./markdown";

class RuleWidget extends WidgetType {
  override eq() {
    return true;
  }
  toDOM() {
    const el = document.createElement("span");
    el.className = "md-rule";
    return el;
  }
}

class DotWidget extends WidgetType {
  override eq() {
    return true;
  }
  toDOM() {
    const el = document.createElement("span");
    el.className = "md-dot";
    el.textContent = "•";
    return el;
  }
}

const hidden = Decoration.replace({});
const syntax = Decoration.mark({ class: "md-syntax" });
const rule = Decoration.replace({ widget: new RuleWidget() });
const dot = Decoration.replace({ widget: new DotWidget() });
const num = Decoration.mark({ class: "md-num" });

/** The line numbers that a selection range touches while the editor has the focus. */
function activeLines(state: EditorState, focused: boolean): Set<number> {
  const lines = new Set<number>();
  if (!focused) return lines;
  for (const r of state.selection.ranges) {
    const first = state.doc.lineAt(r.from).number;
    const last = state.doc.lineAt(r.to).number;
    for (let n = first; n <= last; n += 1) lines.add(n);
  }
  return lines;
}

function inlineDecorations(out: Range<Decoration>[], tokens: readonly InlineToken[], base: number, active: boolean): void {
  for (const t of tokens) {
    const from = base + t.from;
    const to = base + t.to;
    if (t.style === "link" && t.bare) {
      if (!active) out.push(Decoration.mark({ class: "md-link", attributes: { "data-url": t.url! } }).range(from, to));
      continue;
    }
    const inner = { from: from + t.open, to: to - t.close };
    if (active) {
      if (t.open > 0) out.push(syntax.range(from, inner.from));
      if (t.close > 0) out.push(syntax.range(inner.to, to));
    } else {
      if (t.open > 0) out.push(hidden.range(from, inner.from));
      if (t.close > 0) out.push(hidden.range(inner.to, to));
    }
    if (inner.to > inner.from) {
      const attributes: Record<string, string> | undefined = t.url && !active ? { "data-url": t.url } : undefined;
      out.push(Decoration.mark({ class: "md-" + t.style, attributes }).range(inner.from, inner.to));
    }
    inlineDecorations(out, t.children, base, active);
  }
}

export function presentation(doc: Text, state: EditorState, focused: boolean): DecorationSet {
  const active = activeLines(state, focused);
  const out: Range<Decoration>[] = [];
  for (let n = 1; n <= doc.lines; n += 1) {
    const line = doc.line(n);
    const info = lineInfo(line.text);
    const isActive = active.has(n);
    if (info.kind !== "paragraph") {
      out.push(
        Decoration.line({
          class: "md-" + info.kind,
          attributes: { style: `--level: ${Math.floor(info.indent / 2)}` },
        }).range(line.from),
      );
    }
    if (info.kind === "hr") {
      if (line.length > 0) out.push((isActive ? syntax : rule).range(line.from, line.to));
      continue;
    }
    const markerEnd = line.from + info.markerLength;
    if (info.markerLength > 0) {
      if (isActive) out.push(syntax.range(line.from, markerEnd));
      else if (info.kind === "ordered") {
        if (info.indent > 0) out.push(hidden.range(line.from, line.from + info.indent));
        out.push(num.range(line.from + info.indent, markerEnd));
      } else if (info.kind === "bullet") {
        if (info.indent > 0) out.push(hidden.range(line.from, line.from + info.indent));
        out.push(dot.range(line.from + info.indent, markerEnd));
      } else out.push(hidden.range(line.from, markerEnd));
    }
    inlineDecorations(out, inlineTokens(line.text, info.markerLength), line.from, isActive);
  }
  return Decoration.set(out, true);
}

export const markdownPresentation: Extension = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = presentation(view.state.doc, view.state, view.hasFocus);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.selectionSet || u.focusChanged) {
        this.decorations = presentation(u.state.doc, u.state, u.view.hasFocus);
      }
    }
  },
  { decorations: (v) => v.decorations },
);

function userEdit(view: EditorView, change: Parameters<EditorView["dispatch"]>[0]): boolean {
  view.dispatch({ ...change, userEvent: "input", scrollIntoView: true } as Parameters<EditorView["dispatch"]>[0]);
  return true;
}

function onlyEmptySelection(view: EditorView) {
  const sel = view.state.selection;
  return sel.ranges.length === 1 && sel.main.empty ? sel.main.head : null;
}

const enter = (view: EditorView): boolean => {
  const at = onlyEmptySelection(view);
  if (at === null) return false;
  const line = view.state.doc.lineAt(at);
  if (at !== line.to) return false;
  const result = enterAtEnd(line.text);
  if (!result) return false;
  if ("insert" in result) {
    const insert = "\n" + result.insert;
    return userEdit(view, { changes: { from: at, insert }, selection: { anchor: at + insert.length } });
  }
  return userEdit(view, {
    changes: { from: line.from, to: line.to, insert: result.replace },
    selection: { anchor: line.from + result.replace.length },
  });
};

const backspace = (view: EditorView): boolean => {
  const at = onlyEmptySelection(view);
  if (at === null) return false;
  const line = view.state.doc.lineAt(at);
  const next = backspaceAfterMarker(line.text, at - line.from);
  if (next === null) return false;
  const markerEnd = lineInfo(next).markerLength;
  const rest = line.text.length - (at - line.from);
  return userEdit(view, {
    changes: { from: line.from, to: line.to, insert: next },
    selection: { anchor: line.from + Math.max(markerEnd, next.length - rest) },
  });
};

/** Applies a per-line change to every line a selection range touches. */
function eachSelectedLine(view: EditorView, change: (text: string) => string): boolean {
  const state = view.state;
  const seen = new Set<number>();
  const changes: { from: number; to: number; insert: string }[] = [];
  for (const r of state.selection.ranges) {
    for (let n = state.doc.lineAt(r.from).number; n <= state.doc.lineAt(r.to).number; n += 1) {
      if (seen.has(n)) continue;
      seen.add(n);
      const line = state.doc.line(n);
      const next = change(line.text);
      if (next !== line.text) changes.push({ from: line.from, to: line.to, insert: next });
    }
  }
  if (changes.length === 0) return true;
  return userEdit(view, { changes });
}

function toggleLevel(level: 1 | 2 | 3) {
  return (view: EditorView): boolean => {
    const state = view.state;
    const lines: { from: number; to: number; text: string }[] = [];
    const seen = new Set<number>();
    for (const r of state.selection.ranges) {
      for (let n = state.doc.lineAt(r.from).number; n <= state.doc.lineAt(r.to).number; n += 1) {
        if (seen.has(n)) continue;
        seen.add(n);
        const l = state.doc.line(n);
        lines.push({ from: l.from, to: l.to, text: l.text });
      }
    }
    const next = toggleHeading(
      lines.map((l) => l.text),
      level,
    );
    return userEdit(view, { changes: lines.map((l, i) => ({ from: l.from, to: l.to, insert: next[i]! })) });
  };
}

function toggleMarker(marker: string) {
  return (view: EditorView): boolean => {
    const state = view.state;
    const n = marker.length;
    const tr = state.changeByRange((r) => {
      const before = state.sliceDoc(r.from - n, r.from);
      const after = state.sliceDoc(r.to, r.to + n);
      if (r.from >= n && before === marker && after === marker) {
        return {
          changes: [
            { from: r.from - n, to: r.from, insert: "" },
            { from: r.to, to: r.to + n, insert: "" },
          ],
          range: EditorSelection.range(r.from - n, r.to - n),
        };
      }
      return {
        changes: [
          { from: r.from, insert: marker },
          { from: r.to, insert: marker },
        ],
        range: EditorSelection.range(r.from + n, r.to + n),
      };
    });
    view.dispatch(state.update(tr, { userEvent: "input", scrollIntoView: true }));
    return true;
  };
}

export const noteKeys: readonly KeyBinding[] = [
  { key: "Enter", run: enter },
  { key: "Backspace", run: backspace },
  { key: "Tab", run: (view) => eachSelectedLine(view, indentLine), shift: (view) => eachSelectedLine(view, outdent) },
  { key: "Mod-b", run: toggleMarker("**") },
  { key: "Mod-i", run: toggleMarker("*") },
  { key: "Mod-u", run: toggleMarker("__") },
  { key: "Mod-1", run: toggleLevel(1) },
  { key: "Mod-2", run: toggleLevel(2) },
  { key: "Mod-3", run: toggleLevel(3) },
];

export const noteEvents: Extension = EditorView.domEventHandlers({
  paste(event, view) {
    const sel = view.state.selection;
    if (sel.main.empty || sel.ranges.length !== 1) return false;
    const url = pastedAddress(event.clipboardData?.getData("text/plain") ?? "");
    if (url === null) return false;
    event.preventDefault();
    const { from, to } = sel.main;
    const insert = "[" + view.state.sliceDoc(from, to) + "](" + url + ")";
    userEdit(view, { changes: { from, to, insert }, selection: { anchor: from + insert.length } });
    return true;
  },
  mousedown(event) {
    if (event.button !== 0) return false;
    const link = (event.target as HTMLElement | null)?.closest?.("[data-url]");
    const url = link?.getAttribute("data-url");
    if (!url) return false;
    event.preventDefault();
    openUrl(url).catch((err) => console.error("[notes] open link failed", err));
    return true;
  },
});
