// MCP tools/call throughput of the local agents endpoint against the MCP
// TypeScript SDK's own server, run by hand:
//
//   node bench/mcp_calls.mjs [path/to/tobri-galdrum]
//
// Starts the app on the headless backend with a fresh data folder, turns the
// local endpoint on at a free port (timer read-only, every other area off) and
// reads its token. Beside it, on 127.0.0.1 and in a Node process of its own,
// runs the server of the SDK's JSON response example (McpServer with Streamable
// HTTP transport in JSON response mode, with sessions, in the SDK's Express app)
// serving one tool, get_timer, that answers the very result the app's get_timer
// gave. Both answer JSON, not event streams, as the app's endpoint does.
//
// One SDK client for each server (Streamable HTTP, the bearer header) calls get_timer
// one call after the other: a warm-up, then rounds taking turns between the two
// servers. Prints each round's calls per second, the median of each and their
// ratio (app / SDK; above 1 the app is faster).
//
// Bounded: BENCH_CALLS calls a round (default 2,000, at most 100,000), BENCH_ROUNDS
// rounds (default 3, at most 10), and a round stops after BENCH_SECONDS seconds
// (default 30) whatever its count. The web packages must be installed
// (cd web && npm ci): the SDK comes from web/'s dev dependencies.
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { request } from "node:http";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { startApp } from "../web/tests/browser/harness.mjs";
import { bounded } from "./common.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build/release/desktop/tobri-galdrum"));

const calls = bounded("BENCH_CALLS", 2000, 100_000);
const rounds = bounded("BENCH_ROUNDS", 3, 10);
const seconds = bounded("BENCH_SECONDS", 30, 600);
const warmup = Math.min(200, calls);
const LIMIT_MS = 30_000;

// The SDK from web/'s packages (the one the agents tests use).
const web = createRequire(path.join(root, "web", "package.json"));
const sdk = (name) => web(`@modelcontextprotocol/sdk/${name}`);
const { Client } = sdk("client/index.js");
const { StreamableHTTPClientTransport } = sdk("client/streamableHttp.js");
const { McpServer } = sdk("server/mcp.js");
const { StreamableHTTPServerTransport } = sdk("server/streamableHttp.js");
const { createMcpExpressApp } = sdk("server/express.js");
const { isInitializeRequest } = sdk("types.js");

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// --- the SDK's server ----------------------------------------------------------
// As the SDK's JSON response example, without its per-request logging and idle
// sweep: its tool answers the result in BENCH_TIMER. Prints its port.
if (process.argv[2] === "--sdk-server") {
  const timer = JSON.parse(process.env.BENCH_TIMER);
  const getServer = () => {
    const server = new McpServer({ name: "json-response-streamable-http-server", version: "1.0.0" });
    server.registerTool("get_timer", { description: "The focus timer now." }, async () => timer);
    return server;
  };
  const sessions = new Map();
  const app = createMcpExpressApp();
  app.post("/mcp", async (req, res) => {
    try {
      const sessionId = req.headers["mcp-session-id"];
      let transport = sessionId ? sessions.get(sessionId) : undefined;
      if (!transport) {
        if (sessionId || !isInitializeRequest(req.body) || sessions.size >= 16) {
          res.status(400).json({ jsonrpc: "2.0", error: { code: -32000, message: "Bad Request" }, id: null });
          return;
        }
        transport = new StreamableHTTPServerTransport({
          sessionIdGenerator: () => randomUUID(),
          enableJsonResponse: true,
          onsessioninitialized: (id) => sessions.set(id, transport),
        });
        transport.onclose = () => sessions.delete(transport.sessionId);
        await getServer().connect(transport);
      }
      await transport.handleRequest(req, res, req.body);
    } catch (error) {
      if (!res.headersSent) res.status(500).json({ jsonrpc: "2.0", error: { code: -32603, message: String(error) }, id: null });
    }
  });
  const server = app.listen(0, "127.0.0.1", () => console.log(server.address().port));
  // Ends with the benchmark (its stdin closes when the benchmark's process ends).
  process.on("SIGTERM", () => process.exit(0));
  process.stdin.on("end", () => process.exit(0)).resume();
} else {
  await bench();
}

async function bench() {
  // --- the app -----------------------------------------------------------------
  const app = await startApp(binary, { env: { DISPLAY: "", WAYLAND_DISPLAY: "" } });
  let sdkServer;
  const clients = [];
  try {
    const main = await app.openWindow("main", "index.html");
    const bridgePort = new URL(app.url).port;

    /** One command over the bridge with the headers page `main` sends. */
    function command(cmd, args = {}) {
      const data = JSON.stringify({ cmd, args });
      return new Promise((resolve, reject) => {
        const req = request(
          {
            host: "127.0.0.1",
            port: bridgePort,
            method: "POST",
            path: "/__tobri/ipc",
            timeout: LIMIT_MS,
            headers: {
              Host: `app.localhost:${bridgePort}`,
              Origin: app.appOrigin,
              "X-Tobri-Window": main.secret,
              "Content-Type": "application/json",
              "Content-Length": Buffer.byteLength(data),
            },
          },
          (res) => {
            let text = "";
            res.setEncoding("utf8");
            res.on("data", (chunk) => (text += chunk));
            res.on("end", () => {
              const reply = JSON.parse(text || "null");
              if (reply?.ok) resolve(reply.value);
              else reject(new Error(`${cmd}: ${text}`));
            });
          },
        );
        req.on("timeout", () => req.destroy(new Error(`${cmd}: no answer`)));
        req.on("error", reject);
        req.end(data);
      });
    }

    const access = { tasks: "off", timer: "read", stats: "off", events: "off" };
    await command("agents_set_settings", { settings: { local: true, port: await freePort(), access } });
    const status = await command("agents_status");
    if (status.local !== "listening") throw new Error(`the local endpoint is not listening: ${JSON.stringify(status)}`);
    const token = await command("agents_token");

    async function connect(url) {
      const transport = new StreamableHTTPClientTransport(new URL(url), {
        requestInit: { headers: { Authorization: `Bearer ${token}` } },
        // The transport gives every request the one abort signal of its
        // lifetime, and fetch leaves a listener on it per request: thousands of
        // calls pile them up (and warnings with them). Nothing here is aborted.
        fetch: (input, init) => fetch(input, { ...init, signal: undefined }),
      });
      const client = new Client({ name: "mcp-bench", version: "1.0.0" });
      await client.connect(transport);
      clients.push(client);
      return client;
    }

    const ours = await connect(status.localUrl);
    const timer = await ours.callTool({ name: "get_timer", arguments: {} });
    if (timer.isError) throw new Error(`get_timer: ${JSON.stringify(timer)}`);

    // --- the SDK's server ---------------------------------------------------------
    // In a process of its own, as the app is.
    sdkServer = spawn(process.execPath, [fileURLToPath(import.meta.url), "--sdk-server"], {
      env: { ...process.env, BENCH_TIMER: JSON.stringify(timer) },
      stdio: ["pipe", "pipe", "inherit"],
    });
    const sdkPort = await new Promise((resolve, reject) => {
      const lines = createInterface({ input: sdkServer.stdout });
      lines.once("line", (line) => resolve(Number(line)));
      sdkServer.once("exit", (code) => reject(new Error(`the SDK server ended (${code})`)));
    });
    const theirs = await connect(`http://127.0.0.1:${sdkPort}/mcp`);
    const same = await theirs.callTool({ name: "get_timer", arguments: {} });
    if (JSON.stringify(same) !== JSON.stringify(timer)) throw new Error("the two servers answer get_timer differently");

    // --- the calls ----------------------------------------------------------------
    /** Calls get_timer up to `count` times, one after the other; answers {done, perSecond}. */
    async function run(client, count) {
      const started = process.hrtime.bigint();
      const deadline = started + BigInt(seconds) * 1_000_000_000n;
      let done = 0;
      while (done < count && process.hrtime.bigint() < deadline) {
        const result = await client.callTool({ name: "get_timer", arguments: {} });
        if (result.isError) throw new Error(`get_timer: ${JSON.stringify(result)}`);
        done++;
      }
      const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
      return { done, perSecond: done / elapsed };
    }

    const sides = [
      { name: "app", client: ours, rates: [] },
      { name: "SDK server", client: theirs, rates: [] },
    ];
    for (const side of sides) await run(side.client, warmup);
    console.log(`get_timer over the SDK client, ${calls} calls a round, one at a time (${warmup} warm-up calls each)`);
    for (let round = 1; round <= rounds; round++) {
      const line = [];
      // Each round starts with the other side, so that neither always goes first.
      const order = round % 2 ? sides : [...sides].reverse();
      for (const side of order) {
        const { done, perSecond } = await run(side.client, calls);
        side.rates.push(perSecond);
        line.push(`${side.name} ${perSecond.toFixed(0)} calls/s${done < calls ? ` (time bound: ${done} calls)` : ""}`);
      }
      console.log(`round ${round}: ${line.join(", ")}`);
    }
    const median = (xs) => {
      const sorted = [...xs].sort((a, b) => a - b);
      const middle = Math.floor(sorted.length / 2);
      return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    };
    const [appRate, sdkRate] = sides.map((side) => median(side.rates));
    console.log(`median: app ${appRate.toFixed(0)} calls/s, SDK server ${sdkRate.toFixed(0)} calls/s`);
    console.log(`ratio app / SDK server: ${(appRate / sdkRate).toFixed(2)}`);
  } finally {
    for (const client of clients) await client.close().catch(() => {});
    sdkServer?.kill("SIGTERM");
    await app.stop();
  }
}
