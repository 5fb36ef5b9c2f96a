// The note editor's light markdown: what kind each line is, the inline spans
// inside it, the plain text of a note and its title, and the list edits that
// Enter, Backspace, Tab and the heading keys make. Pure functions on strings;
// the editor turns them into decorations and changes.

export type LineKind = "hr" | "bullet" | "ordered" | "h1" | "h2" | "h3" | "quote" | "paragraph";

export interface LineInfo {
  kind: LineKind;
  /** Leading spaces of a list item, else 0. */
  indent: number;
  /** Everything up to and including the marker's space; a rule's whole line. */
  markerLength: number;
  /** For ordered items. */
  number?: number;
  delimiter?: "." | ")";
}

const RULE = /^(?:-{3,}|\*{3,}|_{3,}) *$/;
const LIST = /^( *)([-*]|(\d{1,3})([.)])) /;
const HEADING = /^(#{1,3}) /;
const QUOTE = /^> ?/;

export function lineInfo(text: string): LineInfo {
  if (RULE.test(text)) return { kind: "hr", indent: 0, markerLength: text.length };
  const list = LIST.exec(text);
  if (list) {
    const indent = list[1]!.length;
    if (list[3] !== undefined) {
      return {
        kind: "ordered",
        indent,
        markerLength: list[0].length,
        number: Number(list[3]),
        delimiter: list[4] as "." | ")",
      };
    }
    return { kind: "bullet", indent, markerLength: list[0].length };
  }
  const heading = HEADING.exec(text);
  if (heading) return { kind: `h${heading[1]!.length}` as LineKind, indent: 0, markerLength: heading[0].length };
  const quote = QUOTE.exec(text);
  if (quote) return { kind: "quote", indent: 0, markerLength: quote[0].length };
  return { kind: "paragraph", indent: 0, markerLength: 0 };
}

export type InlineStyle = "code" | "link" | "bold" | "underline" | "strike" | "italic";

export interface InlineToken {
  style: InlineStyle;
  /** Offsets in the line; [from, to) covers the markers too. */
  from: number;
  to: number;
  /** Length of the opening and the closing part. */
  open: number;
  close: number;
  /** For links and bare addresses. */
  url?: string;
  /** True for an address written without brackets. */
  bare?: boolean;
  children: InlineToken[];
}

const WORD = /[\p{L}\p{N}_]/u;
const isWord = (ch: string | undefined) => ch !== undefined && WORD.test(ch);
const isBlank = (ch: string | undefined) => ch !== undefined && /\s/.test(ch);
const BARE_TRAIL = /[.,;:!?'"]+$/;

/** A span between equal markers whose content neither starts nor ends with a blank. */
function styled(text: string, at: number, marker: string, boundaries: boolean): number | null {
  if (!text.startsWith(marker, at)) return null;
  if (boundaries && isWord(text[at - 1])) return null;
  const start = at + marker.length;
  if (start >= text.length || isBlank(text[start])) return null;
  // A single marker is not half of a double one.
  const single = marker.length === 1 ? marker : null;
  if (single !== null && text[start] === single) return null;
  let search = start + 1;
  for (;;) {
    const end = text.indexOf(marker, search);
    if (end < 0) return null;
    const doubled = single !== null && text[end + 1] === single;
    if (!doubled && !isBlank(text[end - 1]) && !(boundaries && isWord(text[end + marker.length]))) return end;
    if (doubled) search = end + 2;
    else search = end + 1;
  }
}

export function inlineTokens(text: string, offset = 0, end = text.length): InlineToken[] {
  const tokens: InlineToken[] = [];
  let i = offset;
  while (i < end) {
    const token = tokenAt(text, i, end);
    if (token) {
      tokens.push(token);
      i = token.to;
    } else {
      i += 1;
    }
  }
  return tokens;
}

function tokenAt(full: string, at: number, end: number): InlineToken | null {
  const text = full.slice(0, end);
  const rest = text.slice(at);
  const code = /^`([^`]+)`/.exec(rest);
  if (code) return { style: "code", from: at, to: at + code[0].length, open: 1, close: 1, children: [] };
  const link = /^\[([^\]]+)\]\(([^)\s]+)\)/.exec(rest);
  if (link) {
    const url = link[2]!;
    const to = at + link[0].length;
    const close = url.length + 3;
    return { style: "link", from: at, to, open: 1, close, url, children: inlineTokens(text, at + 1, to - close) };
  }
  const bare = /^https?:\/\/[^\s<>()]+/.exec(rest);
  if (bare) {
    const url = bare[0].replace(BARE_TRAIL, "");
    if (/^https?:\/\/./.test(url)) {
      return { style: "link", from: at, to: at + url.length, open: 0, close: 0, url, bare: true, children: [] };
    }
  }
  const spans: [InlineStyle, string, boolean][] = [
    ["bold", "**", false],
    ["underline", "__", true],
    ["strike", "~~", false],
    ["italic", "*", false],
    ["italic", "_", true],
  ];
  for (const [style, marker, boundaries] of spans) {
    const close = styled(text, at, marker, boundaries);
    if (close === null) continue;
    const n = marker.length;
    return {
      style,
      from: at,
      to: close + n,
      open: n,
      close: n,
      children: inlineTokens(text, at + n, close),
    };
  }
  return null;
}

function plainInline(text: string): string {
  let out = "";
  let i = 0;
  for (const t of inlineTokens(text)) {
    out += text.slice(i, t.from);
    if (t.style === "code") out += text.slice(t.from + 1, t.to - 1);
    else if (t.style === "link" && t.bare) out += text.slice(t.from, t.to);
    else if (t.style === "link") out += plainInline(text.slice(t.from + t.open, t.to - t.close)) + " (" + t.url + ")";
    else out += plainInline(text.slice(t.from + t.open, t.to - t.close));
    i = t.to;
  }
  return out + text.slice(i);
}

export function plainLine(line: string): string {
  const info = lineInfo(line);
  const rest = plainInline(line.slice(info.markerLength));
  switch (info.kind) {
    case "hr":
      return "";
    case "bullet":
      return " ".repeat(info.indent) + "• " + rest;
    case "ordered":
      return line.slice(0, info.markerLength) + rest;
    case "paragraph":
      return plainInline(line);
    default:
      return rest;
  }
}

export function plainText(body: string): string {
  return body.split("\n").map(plainLine).join("\n");
}

/** The first line that is neither blank nor a rule, as plain text; null when none. */
export function pageTitle(body: string): string | null {
  for (const line of body.split("\n")) {
    if (line.trim() === "" || lineInfo(line).kind === "hr") continue;
    const title = plainLine(line).replace(/^[\s•]+/, "").trim();
    if (title !== "") return title;
  }
  return null;
}

const isItem = (info: LineInfo) => info.kind === "bullet" || info.kind === "ordered" || info.kind === "quote";

/** Removes up to two leading spaces. */
export const outdent = (line: string) => line.replace(/^ {1,2}/, "");

/**
 * What Enter at the end of a line does: insert a line break followed by `insert`,
 * replace the line by `replace` (the item ends), or null for the ordinary break.
 */
export function enterAtEnd(line: string): { insert: string } | { replace: string } | null {
  const info = lineInfo(line);
  if (!isItem(info)) return null;
  const text = line.slice(info.markerLength);
  if (text.trim() === "") return { replace: info.indent > 0 ? outdent(line) : "" };
  if (info.kind === "ordered") {
    return { insert: " ".repeat(info.indent) + String(info.number! + 1) + info.delimiter + " " };
  }
  return { insert: line.slice(0, info.markerLength) };
}

/** Backspace right after an item's marker: the line as it becomes, or null. */
export function backspaceAfterMarker(line: string, column: number): string | null {
  const info = lineInfo(line);
  if (!isItem(info) || column !== info.markerLength) return null;
  return info.indent > 0 ? outdent(line) : line.slice(info.markerLength);
}

/** Tab on a line: two more leading spaces; an ordered item starts a nested list at 1. */
export function indentLine(line: string): string {
  const info = lineInfo(line);
  if (info.kind === "ordered") {
    return " ".repeat(info.indent + 2) + "1" + info.delimiter + " " + line.slice(info.markerLength);
  }
  return "  " + line;
}

/** Mod-1..3 over lines: all already that heading → markers removed; else each becomes it. */
export function toggleHeading(lines: readonly string[], level: 1 | 2 | 3): string[] {
  const kind = `h${level}`;
  const all = lines.every((l) => lineInfo(l).kind === kind);
  return lines.map((l) => {
    const info = lineInfo(l);
    const heading = info.kind === "h1" || info.kind === "h2" || info.kind === "h3";
    const body = heading ? l.slice(info.markerLength) : l;
    return all ? body : "#".repeat(level) + " " + body;
  });
}

/** A pasted text that is one http(s) address, trimmed; else null. */
export function pastedAddress(text: string): string | null {
  const trimmed = text.trim();
  return /^https?:\/\/\S+$/.test(trimmed) ? trimmed : null;
}
