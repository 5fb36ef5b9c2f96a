// Whether the bridge answers its page, the windows' calls and the control
// interface while downloads that are read slowly fill its connections, run by
// hand:
//
//   node bench/server_room.mjs [path/to/tobri-galdrum]
//
// Starts the app on the headless backend with a fresh data folder, opens its
// main window and installs a plug-in from a folder with a file of
// BENCH_FILE_MB MB (default 16). Then, for BENCH_SECONDS seconds (default 45):
//
// - 48 connections each ask the plug-in's frame origin for the file;
// - 16 connections each send 200 requests at once (pipelined) for the largest
//   asset the app's main page names (a stranger's request: no credentials);
// - every one of them takes 64 KiB of what comes every 4 s, and a connection
//   the app closes (or refuses) is opened again at once (after 100 ms when it
//   was refused);
// - every 0.5 s, on fresh connections, the page (GET /index.html), a window's
//   call (POST /__tobri/ipc with the window secret, an unknown command that
//   answers 200) and the control interface (GET /control/state with the token)
//   are each asked once; an answer not come within 2 s counts as none.
//
// Prints, for each probe, how many were asked, answered 200, refused (503) or
// not answered, the longest run of refusals in seconds, and the slowest 200.
// Bounded: the load and the probes stop after the round, every connection is
// closed, and the app is stopped. Only 127.0.0.1 is reached.
import { connect } from "node:net";
import path from "node:path";

import { startApp } from "../web/tests/browser/harness.mjs";
import { bounded, installBigPlugin, sendOnce } from "./common.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build/release/desktop/tobri-galdrum"));

const seconds = bounded("BENCH_SECONDS", 45, 120);
const fileMb = bounded("BENCH_FILE_MB", 16, 63);
const FRAMES = 48;
const PIPELINES = 16;
const PIPELINED = 200;
const SLICE = 64 * 1024;
const SLICE_EVERY_MS = 4000;
const PROBE_EVERY_MS = 500;
const PROBE_LIMIT_MS = 2000;

/** One request on a fresh connection, given up after PROBE_LIMIT_MS. */
const send = (port, method, host, target, headers = {}, body = "") =>
  sendOnce(port, method, host, target, headers, body, PROBE_LIMIT_MS);

/**
 * A connection that sends `head` and takes 64 KiB of what comes every 4 s,
 * opened again whenever it ends, until stop() is called.
 */
function slowReader(port, head) {
  let socket = null;
  let stopped = false;
  let refusedOnce = false;
  const open = () => {
    if (stopped) return;
    socket = connect(port, "127.0.0.1");
    let budget = SLICE;
    let taken = 0;
    let first = true;
    socket.on("data", (chunk) => {
      if (first) {
        first = false;
        refusedOnce = chunk.toString("latin1", 0, 12) === "HTTP/1.1 503";
      }
      taken += chunk.length;
      if (taken >= budget) socket.pause();
    });
    const tick = setInterval(() => {
      budget += SLICE;
      socket.resume();
    }, SLICE_EVERY_MS);
    socket.on("error", () => {});
    socket.on("close", () => {
      clearInterval(tick);
      if (!stopped) setTimeout(open, refusedOnce ? 100 : 0);
    });
    socket.write(head);
  };
  open();
  return () => {
    stopped = true;
    socket?.destroy();
  };
}

/** Asks every 0.5 s for the round; the tally of the answers. */
async function probe(name, ask, until) {
  const tally = { name, asked: 0, ok: 0, refused: 0, none: 0, other: 0, longestRefusedMs: 0, slowestOkMs: 0, errors: {} };
  let refusedSince = null;
  const pending = [];
  while (Date.now() < until) {
    const at = Date.now();
    pending.push(ask().then((answer) => {
      tally.asked += 1;
      if (answer.status === 200) {
        tally.ok += 1;
        tally.slowestOkMs = Math.max(tally.slowestOkMs, answer.ms);
      } else if (answer.status === 503) tally.refused += 1;
      else if (answer.status === "none") {
        tally.none += 1;
        tally.errors[answer.error] = (tally.errors[answer.error] ?? 0) + 1;
      }
      else tally.other += 1;
      return { at, failed: answer.status !== 200 };
    }));
    await new Promise((r) => setTimeout(r, PROBE_EVERY_MS - ((Date.now() - at) % PROBE_EVERY_MS)));
  }
  // The longest run of probes, in the order asked, that did not get 200.
  for (const { at, failed } of await Promise.all(pending)) {
    if (!failed) refusedSince = null;
    else {
      refusedSince ??= at;
      tally.longestRefusedMs = Math.max(tally.longestRefusedMs, at - refusedSince + PROBE_EVERY_MS);
    }
  }
  return tally;
}

const app = await startApp(binary);
const port = Number(new URL(app.url).port);
const appHost = `app.localhost:${port}`;
const controlHost = `127.0.0.1:${port}`;
const stops = [];
try {
  const main = await app.openWindow("main", "index.html");
  const ipcHeaders = { Origin: app.appOrigin, "X-Tobri-Window": main.secret, "Content-Type": "application/json" };
  const ipc = (cmd, args = {}) =>
    send(port, "POST", appHost, "/__tobri/ipc", ipcHeaders, JSON.stringify({ cmd, args })).then((a) => JSON.parse(a.body));

  const frameHost = await installBigPlugin(app, ipc, fileMb);

  // The largest asset the main page names.
  const page = await send(port, "GET", appHost, "/index.html");
  const named = [...page.body.toString().matchAll(/(?:src|href)="([^"]+)"/g)]
    .map((m) => new URL(m[1], "http://app.localhost/index.html"))
    .filter((url) => url.host === "app.localhost")
    .map((url) => url.pathname);
  let asset = "/index.html";
  let assetBytes = page.body.length;
  for (const target of new Set(named)) {
    const got = await send(port, "GET", appHost, target);
    if (got.status === 200 && got.body.length > assetBytes) [asset, assetBytes] = [target, got.body.length];
  }
  console.log(`the load: ${FRAMES} downloads of a ${fileMb} MB frame file, ${PIPELINES} connections pipelining ` +
    `${PIPELINED} requests for ${asset} (${assetBytes} bytes), each taking 64 KiB every 4 s, for ${seconds} s`);

  for (let i = 0; i < FRAMES; ++i) stops.push(slowReader(port, `GET /big.wasm HTTP/1.1\r\nHost: ${frameHost}\r\n\r\n`));
  const pipelined = `GET ${asset} HTTP/1.1\r\nHost: ${appHost}\r\n\r\n`.repeat(PIPELINED);
  for (let i = 0; i < PIPELINES; ++i) stops.push(slowReader(port, pipelined));
  await new Promise((r) => setTimeout(r, 1000));

  const until = Date.now() + seconds * 1000;
  const tallies = await Promise.all([
    probe("page", () => send(port, "GET", appHost, "/index.html"), until),
    probe("window call", () => send(port, "POST", appHost, "/__tobri/ipc", ipcHeaders, JSON.stringify({ cmd: "x", args: {} })), until),
    probe("control", () => send(port, "GET", controlHost, "/control/state", { Authorization: `Bearer ${app.token}` }), until),
  ]);
  for (const t of tallies) {
    console.log(`${t.name}: ${t.asked} asked, ${t.ok} answered 200 (slowest ${t.slowestOkMs} ms), ${t.refused} refused (503), ` +
      `${t.none} not answered ${JSON.stringify(t.errors)}, ${t.other} other; longest run without 200: ${(t.longestRefusedMs / 1000).toFixed(1)} s`);
  }
} finally {
  for (const stop of stops) stop();
  app.child.kill("SIGTERM");
  await app.exited;
}
