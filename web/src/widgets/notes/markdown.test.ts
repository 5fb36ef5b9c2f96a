import { expect, test } from "vitest";
import {
  backspaceAfterMarker,
  enterAtEnd,
  indentLine,
  inlineTokens,
  lineInfo,
  pageTitle,
  pastedAddress,
  plainText,
  toggleHeading,
} from "./markdown";

test.each([
  ["---", { kind: "hr", indent: 0, markerLength: 3 }],
  ["*** ", { kind: "hr", indent: 0, markerLength: 4 }],
  ["___", { kind: "hr", indent: 0, markerLength: 3 }],
  ["--", { kind: "paragraph", indent: 0, markerLength: 0 }],
  ["- item", { kind: "bullet", indent: 0, markerLength: 2 }],
  ["    * deep", { kind: "bullet", indent: 4, markerLength: 6 }],
  ["-item", { kind: "paragraph", indent: 0, markerLength: 0 }],
  ["12. twelve", { kind: "ordered", indent: 0, markerLength: 4, number: 12, delimiter: "." }],
  ["  3) three", { kind: "ordered", indent: 2, markerLength: 5, number: 3, delimiter: ")" }],
  ["2024. a year", { kind: "paragraph", indent: 0, markerLength: 0 }],
  ["# Title", { kind: "h1", indent: 0, markerLength: 2 }],
  ["### Small", { kind: "h3", indent: 0, markerLength: 4 }],
  ["#### Four", { kind: "paragraph", indent: 0, markerLength: 0 }],
  ["#tag", { kind: "paragraph", indent: 0, markerLength: 0 }],
  ["> said", { kind: "quote", indent: 0, markerLength: 2 }],
  [">said", { kind: "quote", indent: 0, markerLength: 1 }],
  ["plain", { kind: "paragraph", indent: 0, markerLength: 0 }],
])("line %j", (line, info) => expect(lineInfo(line)).toEqual(info));

const shape = (text: string) =>
  inlineTokens(text).map(function flat(t): unknown {
    return [t.style, text.slice(t.from, t.to), t.open, t.close, t.url ?? null, t.children.map(flat)];
  });

test.each([
  ["a `co*de*` b", [["code", "`co*de*`", 1, 1, null, []]]],
  ["see [the **site**](https://x.org/a) now", [
    ["link", "[the **site**](https://x.org/a)", 1, 18, "https://x.org/a", [["bold", "**site**", 2, 2, null, []]]],
  ]],
  ["[](https://x.org)", [["link", "https://x.org", 0, 0, "https://x.org", []]]],
  ["go to https://x.org/a?b=1. Then", [["link", "https://x.org/a?b=1", 0, 0, "https://x.org/a?b=1", []]]],
  ["(https://x.org)", [["link", "https://x.org", 0, 0, "https://x.org", []]]],
  ["**bold** and __under__ and ~~gone~~", [
    ["bold", "**bold**", 2, 2, null, []],
    ["underline", "__under__", 2, 2, null, []],
    ["strike", "~~gone~~", 2, 2, null, []],
  ]],
  ["*it* and _it_", [["italic", "*it*", 1, 1, null, []], ["italic", "_it_", 1, 1, null, []]]],
  ["snake_case_name and a__b__c", []],
  ["** not bold **", []],
  ["*a *", []],
])("inline %j", (text, tokens) => expect(shape(text)).toEqual(tokens));

test("plain text of a note", () => {
  const body = ["# Plan", "---", "- **buy** milk", "  - [shop](https://s.example) `now`", "3. call", "> quoted _word_", "see https://x.org."].join("\n");
  expect(plainText(body)).toBe(
    ["Plan", "", "• buy milk", "  • shop (https://s.example) now", "3. call", "quoted word", "see https://x.org."].join("\n"),
  );
});

test.each([
  ["", null],
  ["\n---\n  \n", null],
  ["\n\n- **First** thing\nsecond", "First thing"],
  ["---\n## Heading", "Heading"],
  ["-  ", null],
])("page title of %j", (body, title) => expect(pageTitle(body)).toBe(title));

test.each([
  ["  - milk", { insert: "  - " }],
  ["> said", { insert: "> " }],
  ["9) nine", { insert: "10) " }],
  ["  12. x", { insert: "  13. " }],
  ["    - ", { replace: "  - " }],
  ["- ", { replace: "" }],
  ["1. ", { replace: "" }],
  ["> ", { replace: "" }],
  ["# Title", null],
  ["text", null],
])("Enter at the end of %j", (line, result) => expect(enterAtEnd(line)).toEqual(result));

test.each([
  ["- milk", 2, "milk"],
  ["  - milk", 4, "- milk"],
  ["3. x", 3, "x"],
  ["- milk", 3, null],
  ["# h", 2, null],
])("Backspace in %j at %i", (line, column, result) => expect(backspaceAfterMarker(line, column)).toBe(result));

test.each([
  ["3. third", "  1. third"],
  ["  7) x", "    1) x"],
  ["- a", "  - a"],
  ["text", "  text"],
])("Tab on %j", (line, result) => expect(indentLine(line)).toBe(result));

test.each([
  [["a", "## b"], 1, ["# a", "# b"]],
  [["# a", "# b"], 1, ["a", "b"]],
  [["# a", "b"], 2, ["## a", "## b"]],
])("heading %j to level %i", (lines, level, result) => expect(toggleHeading(lines, level as 1 | 2 | 3)).toEqual(result));

test.each([
  [" https://x.org/a \n", "https://x.org/a"],
  ["http://x.org", "http://x.org"],
  ["https://x.org and more", null],
  ["ftp://x.org", null],
])("pasted %j", (text, url) => expect(pastedAddress(text)).toBe(url));
