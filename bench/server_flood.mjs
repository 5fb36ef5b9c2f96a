// Whether the app's two servers keep to their descriptors and go on answering
// while a local process floods them with heads over the size limit beside
// connections that send nothing, run by hand:
//
//   node bench/server_flood.mjs [path/to/tobri-galdrum]
//
// Starts the app on the headless backend with a fresh data folder, its
// descriptor limit (soft and hard) at BENCH_NOFILE (default 1,024), opens its
// main window and turns the local MCP server on. Then, for the bridge and
// then for the MCP server, a round of BENCH_SECONDS seconds (default 20):
//
// - 64 connections that send nothing, each opened again at once when the app
//   closes it;
// - BENCH_RATE connections a second (default 600) that each send a head with
//   one header field over the size limit (X-Pad of 9,000 bytes on the bridge,
//   17,000 on the MCP server) and stay open until the app closes them, never
//   reading;
// - every 0.5 s of the round, on fresh connections (the flood goes on until
//   the last of them is answered): on the bridge a window's call (POST
//   /__tobri/ipc with the window secret, an unknown command that answers 200)
//   and a control request (GET /control/state with the token); on the MCP
//   server an agent's ping (POST /mcp with the token). An answer not come
//   within 5 s counts as none.
//
// With BENCH_MODE=silent, the flood is instead, for each rate of
// BENCH_SILENT_RATES (default 300,1000,9000) and each server, a round of
// BENCH_SECONDS: 64 connections that send nothing (opened again when closed)
// and that many connections a second that send nothing and stay open until
// the app closes them; every 0.5 s, on fresh connections: the panel page
// (GET /index.html on the app's host, no credentials), a window's call and a
// control request (bridge) or an agent's ping (MCP) whose heads are sent
// BENCH_LATE_MS (default 100) after their connections are made.
//
// Samples the app's open descriptors (/proc/PID/fd) and resident memory every
// 100 ms. Prints for each round the descriptors and memory before and at
// their peak, the flood's connections opened, and for each probe how many
// were asked, answered 200 within 1 s, answered 200 later (the slowest), got
// another status, or got none; and how many lines "accepting a connection
// failed" the app logged during the round. Bounded: every connection is
// closed after its round, and the app is stopped at the end. Only 127.0.0.1
// is reached.
import { fork } from "node:child_process";
import { chmod, mkdtemp, readdir, writeFile } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

import { startApp } from "../web/tests/browser/harness.mjs";
import { bounded, sendOnce } from "./common.mjs";

// A helper process of the silent flood: opens `perSecond` connections a
// second to `port` that send nothing, holds each until the app closes it, and
// when told to stop closes them all and reports how many it opened.
if (process.argv[2] === "--silent-worker") {
  const [port, perSecond] = [Number(process.argv[3]), Number(process.argv[4])];
  const open = new Set();
  let opened = 0;
  const start = Date.now();
  const tick = setInterval(() => {
    const due = Math.floor(((Date.now() - start) / 1000) * perSecond);
    while (opened < due) {
      const socket = connect(port, "127.0.0.1");
      ++opened;
      open.add(socket);
      socket.on("error", () => {});
      socket.on("close", () => open.delete(socket));
    }
  }, 5);
  process.on("message", () => {
    clearInterval(tick);
    for (const socket of open) socket.destroy();
    process.send(opened, () => process.exit(0));
  });
} else {
await main();
}

async function main() {
  const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
  const binary = path.resolve(process.argv[2] ?? path.join(root, "build/release/desktop/tobri-galdrum"));

  const seconds = bounded("BENCH_SECONDS", 20, 120);
  const silentMode = process.env.BENCH_MODE === "silent";
  const silentRates = (process.env.BENCH_SILENT_RATES ?? "300,1000,9000").split(",").map((r) => {
    const value = Number(r);
    if (!Number.isInteger(value) || value < 1 || value > 20000) throw new Error("BENCH_SILENT_RATES: whole numbers from 1 to 20000");
    return value;
  });
  const lateMs = Number(process.env.BENCH_LATE_MS ?? 100);
  if (!Number.isInteger(lateMs) || lateMs < 0 || lateMs > 5000) throw new Error("BENCH_LATE_MS must be 0 to 5000");
  const rate = bounded("BENCH_RATE", 600, 2000);
  const nofile = bounded("BENCH_NOFILE", 1024, 1 << 20);
  const SILENT = 64;
  let floodRate = 0;  // silent newcomers a second, in the silent mode
  const PROBE_EVERY_MS = 500;
  const PROBE_LIMIT_MS = 5000;
  const ANSWERED_WITHIN_MS = 1000;

  const rssMb = (pid) => {
    const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
    return Number(line.split(/\s+/)[1]) / 1024;
  };
  const descriptors = async (pid) => (await readdir(`/proc/${pid}/fd`)).length;

  /** One request on a fresh connection, given up after PROBE_LIMIT_MS. */
  const send = (port, method, host, target, headers = {}, body = "") =>
    sendOnce(port, method, host, target, headers, body, PROBE_LIMIT_MS);

  /** A port of 127.0.0.1 that nothing listens on now. */
  function freePort() {
    return new Promise((resolve) => {
      const server = createServer().listen(0, "127.0.0.1", () => {
        const { port } = server.address();
        server.close(() => resolve(port));
      });
    });
  }

  /**
   * One request whose head is written `late` ms after its connection is made:
   * {status, ms} from the connection on; status "none" when the connection ends
   * without a status line or none has come within PROBE_LIMIT_MS.
   */
  function sendLate(port, requestText, late) {
    const start = Date.now();
    return new Promise((resolve) => {
      const socket = connect(port, "127.0.0.1");
      let got = "";
      let done = false;
      const finish = (answer) => {
        if (done) return;
        done = true;
        clearTimeout(guard);
        socket.destroy();
        resolve({ ...answer, ms: Date.now() - start });
      };
      const guard = setTimeout(() => finish({ status: "none", error: "timed out" }), PROBE_LIMIT_MS);
      socket.on("connect", () => setTimeout(() => socket.write(requestText, () => {}), late));
      socket.on("data", (chunk) => {
        got += chunk.toString("latin1");
        const line = got.match(/^HTTP\/1\.1 (\d{3})/);
        if (line) finish({ status: Number(line[1]) });
      });
      socket.on("error", (e) => finish({ status: "none", error: e.code ?? e.message }));
      socket.on("close", () => finish({ status: "none", error: "closed" }));
    });
  }

  /** A request's text: the head and the body. */
  function requestText(method, host, target, headers = {}, body = "") {
    const fields = { Host: host, Connection: "close", "Content-Length": Buffer.byteLength(body), ...headers };
    return `${method} ${target} HTTP/1.1\r\n${Object.entries(fields).map(([k, v]) => `${k}: ${v}`).join("\r\n")}\r\n\r\n${body}`;
  }

  /** The flood on `port` until stop() is called: the silent connections and the refused heads. */
  function flood(port, head) {
    const open = new Set();
    let stopped = false;
    let opened = 0;
    const silent = () => {
      if (stopped) return;
      const socket = connect(port, "127.0.0.1");
      open.add(socket);
      socket.on("error", () => {});
      socket.on("close", () => {
        open.delete(socket);
        setTimeout(silent, 0);
      });
    };
    for (let i = 0; i < SILENT; ++i) silent();
    // `head` null: the newcomers send nothing either, at their own rate, made
    // by helper processes (one per 750 a second) so that this one's probes
    // are not held up by them, nor its descriptors used up.
    if (head === null) {
      const count = Math.ceil(floodRate / 750);
      const workers = Array.from({ length: count }, () =>
        fork(new URL(import.meta.url).pathname, ["--silent-worker", String(port), String(floodRate / count)]));
      return async () => {
        stopped = true;
        for (const socket of open) socket.destroy();
        const counts = await Promise.all(workers.map((w) => new Promise((resolve) => {
          w.once("message", resolve);
          w.send("stop");
        })));
        return counts.reduce((a, b) => a + b, 0);
      };
    }
    let due = 0;
    const tickStart = Date.now();
    const tick = setInterval(() => {
      due = Math.floor(((Date.now() - tickStart) / 1000) * rate);
      while (opened < due) {
        const socket = connect(port, "127.0.0.1");
        ++opened;
        open.add(socket);
        socket.pause();  // nothing is read
        socket.on("error", () => {});
        socket.on("close", () => open.delete(socket));
        if (head !== null) socket.write(head);
      }
    }, 10);
    return async () => {
      stopped = true;
      clearInterval(tick);
      for (const socket of open) socket.destroy();
      return opened;
    };
  }

  /** Asks every 0.5 s until `until`; the tally of the answers. */
  async function probe(name, ask, until) {
    const tally = { name, asked: 0, inTime: 0, late: 0, slowestMs: 0, other: {}, none: {} };
    const pending = [];
    while (Date.now() < until) {
      const at = Date.now();
      pending.push(ask().then((answer) => {
        tally.asked += 1;
        if (answer.status === 200) {
          if (answer.ms <= ANSWERED_WITHIN_MS) tally.inTime += 1;
          else tally.late += 1;
          tally.slowestMs = Math.max(tally.slowestMs, answer.ms);
        } else if (answer.status === "none") {
          tally.none[answer.error] = (tally.none[answer.error] ?? 0) + 1;
        } else {
          tally.other[answer.status] = (tally.other[answer.status] ?? 0) + 1;
        }
      }));
      await new Promise((r) => setTimeout(r, PROBE_EVERY_MS - ((Date.now() - at) % PROBE_EVERY_MS)));
    }
    await Promise.all(pending);
    return tally;
  }

  const failedLines = (app) => app.output().split("\n").filter((l) => l.includes("accepting a connection failed")).length;

  /** A round against one server: the flood beside the probes, and what the app held meanwhile. */
  async function round(app, name, port, head, probes) {
    const pid = app.child.pid;
    const before = { fds: await descriptors(pid), rss: rssMb(pid), lines: failedLines(app) };
    const peak = { fds: before.fds, rss: before.rss };
    const sampling = setInterval(async () => {
      try {
        peak.fds = Math.max(peak.fds, await descriptors(pid));
        peak.rss = Math.max(peak.rss, rssMb(pid));
      } catch {}
    }, 100);
    const started = Date.now();
    const stop = flood(port, head);
    await new Promise((r) => setTimeout(r, 500));
    const until = Date.now() + seconds * 1000;
    // The flood goes on until the last probe's answer (or its time limit).
    const tallies = await Promise.all(probes.map(([probeName, ask]) => probe(probeName, ask, until)));
    const opened = await stop();
    const floodSeconds = (Date.now() - started) / 1000;
    clearInterval(sampling);
    const what = head === null ? "silent newcomers" : "refused heads";
    console.log(`${name}: ${SILENT} silent connections and ${opened} ${what} in ${floodSeconds.toFixed(1)} s; ` +
      `descriptors ${before.fds} -> peak ${peak.fds}; memory ${before.rss.toFixed(1)} -> peak ${peak.rss.toFixed(1)} MB; ` +
      `${failedLines(app) - before.lines} lines "accepting a connection failed"`);
    for (const t of tallies) {
      console.log(`  ${t.name}: ${t.asked} asked, ${t.inTime} answered 200 within 1 s, ${t.late} later (slowest ${t.slowestMs} ms), ` +
        `other ${JSON.stringify(t.other)}, none ${JSON.stringify(t.none)}`);
    }
    await new Promise((r) => setTimeout(r, 2000));  // the app lets go of what the round left
  }

  // The app under the descriptor limit, through a script that sets it and
  // becomes the app.
  const wrapper = path.join(await mkdtemp(path.join(tmpdir(), "tobri-flood-")), "tobri-galdrum");
  await writeFile(wrapper, `#!/bin/sh\nulimit -n ${nofile} || exit 1\nexec "${binary}" "$@"\n`);
  await chmod(wrapper, 0o755);

  const app = await startApp(wrapper);
  try {
    const port = Number(new URL(app.url).port);
    const appHost = `app.localhost:${port}`;
    const main = await app.openWindow("main", "index.html");
    const ipcHeaders = { Origin: app.appOrigin, "X-Tobri-Window": main.secret, "Content-Type": "application/json" };
    const ipc = (cmd, args = {}) =>
      send(port, "POST", appHost, "/__tobri/ipc", ipcHeaders, JSON.stringify({ cmd, args })).then((a) => JSON.parse(a.body));
    const mcpPort = await freePort();
    const saved = await ipc("agents_set_settings", { settings: { local: true, port: mcpPort } });
    if (!saved.ok) throw new Error(`agents: ${JSON.stringify(saved.error)}`);
    const token = (await ipc("agents_token")).value;
    if (silentMode) {
      const late = (method, host, target, headers, body) => () => sendLate(port, requestText(method, host, target, headers, body), lateMs);
      const page = () => sendLate(port, requestText("GET", appHost, "/index.html"), 0);
      const ping = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" });
      const mcpHeaders = { Authorization: `Bearer ${token}`, "Content-Type": "application/json", Accept: "application/json, text/event-stream" };
      console.log(`descriptor limit ${nofile}; ${SILENT} silent connections and silent newcomers at ${silentRates.join(", ")} a second; ` +
        `heads ${lateMs} ms after their connections; ${seconds} s a round`);
      for (const perSecond of silentRates) {
        floodRate = perSecond;
        await round(app, `bridge, ${perSecond} a second`, port, null, [
          ["page", page],
          ["window call", late("POST", appHost, "/__tobri/ipc", ipcHeaders, JSON.stringify({ cmd: "x", args: {} }))],
          ["control", late("GET", `127.0.0.1:${port}`, "/control/state", { Authorization: `Bearer ${app.token}` })],
        ]);
        await round(app, `MCP, ${perSecond} a second`, mcpPort, null, [
          ["agent call", () => sendLate(mcpPort, requestText("POST", `127.0.0.1:${mcpPort}`, "/mcp", mcpHeaders, ping), lateMs)],
        ]);
      }
      process.exitCode = 0;
    } else {
    console.log(`descriptor limit ${nofile}; the flood: ${SILENT} silent connections and ${rate} refused heads a second, ${seconds} s a server`);

    await round(app, "bridge", port,
      `GET /index.html HTTP/1.1\r\nHost: ${appHost}\r\nX-Pad: ${"p".repeat(9000)}\r\n\r\n`, [
        ["window call", () => send(port, "POST", appHost, "/__tobri/ipc", ipcHeaders, JSON.stringify({ cmd: "x", args: {} }))],
        ["control", () => send(port, "GET", `127.0.0.1:${port}`, "/control/state", { Authorization: `Bearer ${app.token}` })],
      ]);
    const ping = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" });
    await round(app, "MCP", mcpPort,
      `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${mcpPort}\r\nX-Pad: ${"p".repeat(17000)}\r\n\r\n`, [
        ["agent call", () => send(mcpPort, "POST", `127.0.0.1:${mcpPort}`, "/mcp",
          { Authorization: `Bearer ${token}`, "Content-Type": "application/json", Accept: "application/json, text/event-stream" }, ping)],
      ]);
    }
  } finally {
    app.child.kill("SIGTERM");
    await app.exited;
  }
}
