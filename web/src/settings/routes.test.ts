import { describe, expect, it } from "vitest";
import { chosenBoardPage, parseRoute, routeKey } from "./routes";

describe("settings routes", () => {
  it.each([
    ["", { page: "general", arg: null }],
    ["#", { page: "general", arg: null }],
    ["nowhere", { page: "general", arg: null }],
    ["plugin", { page: "general", arg: null }],
    ["plugin/", { page: "general", arg: null }],
    ["#appearance", { page: "appearance", arg: null }],
    ["appearance/x", { page: "appearance", arg: null }],
    ["widgets/2", { page: "widgets", arg: "2" }],
    ["widgets/two", { page: "widgets", arg: null }],
    ["widgets/2x", { page: "widgets", arg: null }],
    ["plugin/acme.weather", { page: "plugin", arg: "acme.weather" }],
    ["plugin/acme.weather/extra", { page: "plugin", arg: "acme.weather" }],
    ["marketplace", { page: "marketplace", arg: null }],
    ["marketplace/acme.quotes", { page: "marketplace", arg: "acme.quotes" }],
    ["about", { page: "about", arg: null }],
    ["timer", { page: "timer", arg: null }],
  ])("%s", (fragment, route) => {
    expect(parseRoute(fragment)).toEqual(route);
  });

  it("reads the chosen board page and keys plug-in pages by id", () => {
    expect(chosenBoardPage(parseRoute("widgets/2"))).toBe(2);
    expect(chosenBoardPage(parseRoute("widgets"))).toBe(null);
    expect(routeKey(parseRoute("plugin/a"))).not.toBe(routeKey(parseRoute("plugin/b")));
    expect(routeKey(parseRoute("marketplace/a"))).toBe(routeKey(parseRoute("marketplace")));
  });
});
