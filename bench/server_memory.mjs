// What the app's servers hold of memory under clients that send much and read
// nothing, run by hand:
//
//   node bench/server_memory.mjs [path/to/tobri-galdrum]
//
// Starts the app on the headless backend with a fresh data folder and reads its
// resident memory (VmRSS in /proc/PID/status) before and, every 50 ms, during
// each round; prints the start and the peak of each round in MB.
//
// 1. Uploads without credentials: BENCH_SOCKETS connections (default 64) each
//    send a POST to the bridge's IPC route from the app origin without a
//    window secret, with a body of 16 MiB - 1 bytes, as fast as the app takes
//    it. Then, with those connections still open, the panel page is asked for
//    once and its status printed.
// 2. Frame files not read: a plug-in installed from a folder holds a file of
//    BENCH_FILE_MB MB (default 60); BENCH_SOCKETS connections each ask its
//    frame origin for it and never read the answer. A second after they
//    asked, the panel page is asked for every 100 ms until it answers 200:
//    the first status, and the time until it answered.
// 3. A chunk extension to the local MCP server: the server is switched on,
//    and one connection with the agent token sends a chunked POST /mcp whose
//    first size line carries 256 MiB of extension, as fast as the app takes
//    it; the peak during the round, the answer (if any) and the memory when
//    it came, and the memory a second after the connection closed.
//
// Bounded: each round lasts BENCH_SECONDS seconds (default 10, at most 60),
// every connection is closed after it, and the app is stopped at the end.
// Only 127.0.0.1 is reached.
import { readFileSync } from "node:fs";
import { request } from "node:http";
import { connect, createServer } from "node:net";
import path from "node:path";

import { startApp } from "../web/tests/browser/harness.mjs";
import { bounded, installBigPlugin } from "./common.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build/release/desktop/tobri-galdrum"));

const sockets = bounded("BENCH_SOCKETS", 64, 256);
const seconds = bounded("BENCH_SECONDS", 10, 60);
const fileMb = bounded("BENCH_FILE_MB", 60, 63);
const BODY = 16 * 1024 * 1024 - 1;

const rssMb = (pid) => {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
  return Number(line.split(/\s+/)[1]) / 1024;
};

/** Samples the app's memory every 50 ms for the round; the peak. */
async function peakDuring(pid, ms) {
  let peak = rssMb(pid);
  const until = Date.now() + ms;
  while (Date.now() < until) {
    await new Promise((r) => setTimeout(r, 50));
    peak = Math.max(peak, rssMb(pid));
  }
  return peak;
}

/** One HTTP request to 127.0.0.1 with the Host the app routes by. */
function send(port, method, host, target, headers = {}, body = "") {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", port, method, path: target, headers: { Host: host, "Content-Length": Buffer.byteLength(body), ...headers } },
      (res) => {
        let text = "";
        res.on("data", (c) => (text += c));
        res.on("end", () => resolve({ status: res.statusCode, body: text }));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

/** Raw connections that each send `head` then `bodyBytes` bytes as the app takes them, and never read. */
function openSockets(port, head, bodyBytes) {
  const chunk = Buffer.alloc(256 * 1024, 0x61);
  return Array.from({ length: sockets }, () => {
    const socket = connect(port, "127.0.0.1");
    socket.on("error", () => {});
    socket.pause();  // nothing is read
    socket.write(head);
    let left = bodyBytes;
    const pump = () => {
      while (left > 0) {
        const part = chunk.subarray(0, Math.min(chunk.length, left));
        left -= part.length;
        if (!socket.write(part)) return socket.once("drain", pump);
      }
    };
    pump();
    return socket;
  });
}

/** Asks for the panel page every 100 ms until it answers 200 (or `limitMs` passes): the first status and the wait. */
async function pageAnswers(port, host, limitMs) {
  const start = Date.now();
  let first = null;
  for (;;) {
    const page = await send(port, "GET", host, "/index.html").catch((e) => ({ status: e.message }));
    first ??= page.status;
    if (page.status === 200 || Date.now() - start > limitMs) return { first, ms: Date.now() - start };
    await new Promise((r) => setTimeout(r, 100));
  }
}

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
 * One chunked POST /mcp whose first size line carries `bytes` of extension,
 * sent as fast as the app takes it (for at most BENCH_SECONDS); the peak of
 * `sample` meanwhile, and the status line of the answer, if one came.
 */
function chunkExtension(port, token, bytes, sample) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    let answer = "none";
    let answered = null;
    let peak = sample();
    const timer = setInterval(() => (peak = Math.max(peak, sample())), 50);
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearInterval(timer);
      clearTimeout(limit);
      peak = Math.max(peak, sample());
      socket.destroy();
      resolve({ peak, answer, answered });
    };
    socket.on("error", () => {});
    socket.on("data", (d) => {
      if (answer !== "none") return;
      answer = d.toString("latin1").split("\r\n")[0];
      answered = sample();
    });
    socket.on("close", finish);
    const limit = setTimeout(finish, seconds * 1000);
    socket.write(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nAuthorization: Bearer ${token}\r\n` +
      "Transfer-Encoding: chunked\r\n\r\n1;e=");
    const chunk = Buffer.alloc(1024 * 1024, 0x65);
    let left = bytes;
    const pump = () => {
      while (left > 0) {
        left -= chunk.length;
        if (!socket.write(chunk)) return socket.once("drain", pump);
      }
      socket.write("\r\na\r\n0\r\n\r\n");
    };
    pump();
  });
}

const app = await startApp(binary);
const pid = app.child.pid;
const port = Number(new URL(app.url).port);
const appHost = `app.localhost:${port}`;
try {
  const main = await app.openWindow("main", "index.html");
  const ipc = (cmd, args = {}) =>
    send(port, "POST", appHost, "/__tobri/ipc", { Origin: app.appOrigin, "X-Tobri-Window": main.secret, "Content-Type": "application/json" },
      JSON.stringify({ cmd, args })).then((a) => JSON.parse(a.body));

  // The plug-in with the large file, before anything is measured.
  const frameHost = await installBigPlugin(app, ipc, fileMb);
  const whole = await send(port, "GET", frameHost, "/big.wasm");
  if (whole.status !== 200 || whole.body.length !== fileMb * 1024 * 1024) throw new Error(`the frame file answered ${whole.status} with ${whole.body.length} bytes`);

  const start = rssMb(pid);
  const uploads = openSockets(port, `POST /__tobri/ipc HTTP/1.1\r\nHost: ${appHost}\r\nOrigin: ${app.appOrigin}\r\nContent-Length: ${BODY}\r\n\r\n`, BODY);
  const uploadPeak = await peakDuring(pid, seconds * 1000);
  const page = await send(port, "GET", appHost, "/index.html").catch((e) => ({ status: e.message }));
  for (const s of uploads) s.destroy();
  console.log(`${sockets} uploads of ${BODY} bytes without a window secret: ${start.toFixed(0)} MB -> peak ${uploadPeak.toFixed(0)} MB; the panel page meanwhile: ${page.status}`);

  await new Promise((r) => setTimeout(r, 1000));
  const before = rssMb(pid);
  const frames = openSockets(port, `GET /big.wasm HTTP/1.1\r\nHost: ${frameHost}\r\n\r\n`, 0);
  const framePeaking = peakDuring(pid, seconds * 1000);
  await new Promise((r) => setTimeout(r, 1000));
  const waited = await pageAnswers(port, appHost, 60_000);
  const framePeak = await framePeaking;
  for (const s of frames) s.destroy();
  console.log(`${sockets} unread downloads of a ${fileMb} MB frame file: ${before.toFixed(0)} MB -> peak ${framePeak.toFixed(0)} MB; ` +
    `the panel page meanwhile: first ${waited.first}, 200 after ${waited.ms} ms`);

  await new Promise((r) => setTimeout(r, 1000));
  const mcpPort = await freePort();
  const saved = await ipc("agents_set_settings", { settings: { local: true, port: mcpPort } });
  if (!saved.ok) throw new Error(`agents: ${JSON.stringify(saved.error)}`);
  const token = (await ipc("agents_token")).value;
  const beforeMcp = rssMb(pid);
  const extension = await chunkExtension(mcpPort, token, 256 * 1024 * 1024, () => rssMb(pid));
  await new Promise((r) => setTimeout(r, 1000));
  const held = extension.answered === null ? "" : ` (${extension.answered.toFixed(0)} MB when it came)`;
  console.log(`a 256 MiB chunk extension to the MCP server: ${beforeMcp.toFixed(0)} MB -> peak ${extension.peak.toFixed(0)} MB, ` +
    `${rssMb(pid).toFixed(0)} MB a second after the connection closed; answered ${extension.answer}${held}`);
} finally {
  app.child.kill("SIGTERM");
  await app.exited;
}
