// A real MCP client against the built binary: the MCP TypeScript SDK's
// client over Streamable HTTP with the bearer token initializes, lists the
// tools the access settings allow and calls them; a task it adds is in
// tasks_list, the page hears "tasks://changed", and every call is in
// agents_activity. The app's commands go over the headless bridge as page
// `main` makes them.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:http";
import { createServer } from "node:net";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

import { launchBrowser, startApp } from "../browser/harness.mjs";

const LIMIT_MS = 30_000;
let app;
let browser;
let page;
let mainSecret;

/** One HTTP request to the bridge with the headers a page sends; answers {status, json}. */
function bridge(path, body, headers = {}) {
  const port = new URL(app.url).port;
  const data = JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: "127.0.0.1",
        port,
        method: "POST",
        path,
        timeout: LIMIT_MS,
        headers: {
          Host: `app.localhost:${port}`,
          Origin: app.appOrigin,
          "X-Tobri-Window": mainSecret,
          "Content-Type": "application/json",
          "Content-Length": Buffer.byteLength(data),
          ...headers,
        },
      },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () => resolve({ status: res.statusCode, json: JSON.parse(text || "null") }));
      },
    );
    req.on("timeout", () => req.destroy(new Error(`${path}: no answer`)));
    req.on("error", reject);
    req.end(data);
  });
}

async function command(cmd, args = {}) {
  const { json } = await bridge("/__tobri/ipc", { cmd, args });
  if (!json.ok) throw new Error(`${cmd}: ${JSON.stringify(json)}`);
  return json.value;
}

function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function connect(url, token, name = "sdk-test") {
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name, version: "1.0.0" });
  await client.connect(transport);
  return client;
}

before(async () => {
  app = await startApp(process.env.TOBRI_BINARY);
  // The app's own panel page in Chromium: it listens for "tasks://changed".
  browser = await launchBrowser();
  const main = await app.openWindow("main", "index.html");
  mainSecret = main.secret;
  page = await browser.context.newPage();
  const listening = page.waitForResponse(
    (r) => /plugin:event\|listen/.test(r.request().postData() ?? "") && (r.request().postData() ?? "").includes("tasks://changed"),
    { timeout: LIMIT_MS },
  );
  await page.goto(main.openUrl, { waitUntil: "load" });
  await listening;
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

test("the SDK client lists and calls the tools under each access setting", async () => {
  const port = await freePort();
  const access = { tasks: "write", timer: "read", stats: "off", events: "off" };
  await command("agents_set_settings", { settings: { local: true, port, access } });
  const status = await command("agents_status");
  assert.deepEqual(Object.keys(status), ["local", "localError", "localUrl", "cloud", "cloudError", "cloudUrl"]);
  assert.equal(status.local, "listening");
  const token = await command("agents_token");

  const client = await connect(status.localUrl, token);
  try {
    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((t) => t.name),
      ["list_tasks", "add_task", "update_task", "delete_task", "set_current_task", "get_timer"],
    );

    const added = await client.callTool({ name: "add_task", arguments: { title: "Call the plumber", estimate: 2 } });
    assert.equal(added.isError, false);
    assert.equal(added.structuredContent.title, "Call the plumber");
    assert.equal(added.structuredContent.estimate, 2);

    const tasks = await command("tasks_list", { widgetId: await tasksWidget() });
    assert.ok(tasks.some((t) => t.title === "Call the plumber"));
    // Nothing before the call changed a task: the page's events hold the one it sent.
    const polled = await bridge("/__tobri/events", { after: 0 });
    const changed = polled.json.events.filter((e) => e.event === "tasks://changed");
    assert.equal(changed.length, 1, JSON.stringify(polled.json));

    const refused = await client.callTool({ name: "start_timer", arguments: {} });
    assert.equal(refused.isError, true);
    assert.equal(
      refused.content[0].text,
      "The user hasn't allowed agents to change the focus timer (Settings → Agents).",
    );

    const activity = await command("agents_activity");
    assert.equal(activity[0].tool, "start_timer");
    assert.equal(activity[0].ok, false);
    assert.equal(activity[1].summary, 'Added task "Call the plumber"');
    assert.equal(activity[1].agent, "sdk-test");
    assert.equal(activity[1].source, "local");
  } finally {
    await client.close();
  }

  // Everything off: nothing is listed.
  await command("agents_set_settings", {
    settings: { local: true, port, access: { tasks: "off", timer: "off", stats: "off", events: "off" } },
  });
  const quiet = await connect(status.localUrl, token);
  try {
    assert.deepEqual((await quiet.listTools()).tools, []);
  } finally {
    await quiet.close();
  }

  // A rotated token turns the old one away.
  await command("agents_rotate_token");
  await assert.rejects(connect(status.localUrl, token));
});

async function tasksWidget() {
  const widgets = await command("widgets_list");
  return widgets.find((w) => w.kind === "tasks").id;
}
