// How long the app takes to start, run by hand:
//
//   node bench/start.mjs [path/to/tobri-galdrum]                  # headless only
//   scripts/with-display.sh -- node bench/start.mjs [binary]      # and GTK
//   scripts/with-display.sh -- node bench/start.mjs BINARY OTHER  # GTK, taking turns
//
// Headless: from the program's start to the first answered call, `timer_get`
// over the bridge from window `main` (the control file names the port and
// token, GET /control/state gives the window's secret). GTK (when $DISPLAY is
// set; with-display.sh gives a private Xvfb and D-Bus session bus): from the
// program's start to the pill drawn on the screen, which
// build/<type>/bench/pill_paint_probe watches for (the face's light pixels in
// the top strip of the black Xvfb screen), with the moment its window was
// mapped beside it.
//
// Each on a fresh data folder (new for every run) and on a warm one (the same
// folder for every run, made by a run before the first measured one), after
// one start that is not counted (the program's file in the page cache).
// BENCH_RUNS runs each (default 9, at most 50): median, min and max in ms.
// With two binaries, only GTK on a warm folder (one for each binary), the two
// taking turns start by start, so that the machine's load falls on both alike.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build/release/desktop/tobri-galdrum"));
const other = process.argv[3] ? path.resolve(process.argv[3]) : undefined;
const probe = path.join(path.dirname(path.dirname(binary)), "bench", "pill_paint_probe");
const runs = Number(process.env.BENCH_RUNS ?? 9);
if (!Number.isInteger(runs) || runs < 1 || runs > 50) throw new Error("BENCH_RUNS must be a whole number from 1 to 50");
const IDENTIFIER = "galdrum.tobri.desktop";

const now = () => Number(process.hrtime.bigint()) / 1e6;  // CLOCK_MONOTONIC, ms

function folders(dir) {
  return {
    HOME: dir,
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_STATE_HOME: path.join(dir, "state"),
    XDG_CONFIG_HOME: path.join(dir, "config"),
    XDG_RUNTIME_DIR: path.join(dir, "run"),
  };
}

function launch(dir, extra, program = binary) {
  const env = { ...process.env, ...folders(dir), ...extra };
  delete env.TOBRI_HEADLESS_ADDR;
  const started = now();
  const child = spawn(program, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  let output = "";
  child.stderr.on("data", (c) => (output += c));
  const lines = createInterface({ input: child.stdout });
  return { child, exited, started, lines, output: () => output };
}

async function stop(app) {
  app.child.kill("SIGTERM");
  const timer = setTimeout(() => app.child.kill("SIGKILL"), 10_000);
  await app.exited;
  clearTimeout(timer);
}

/** One bridge call as window `main`'s page makes it (Host and Origin of the app origin). */
function ipc(port, host, origin, secret, call) {
  const body = JSON.stringify(call);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", port, method: "POST", path: "/__tobri/ipc",
        headers: { Host: host, Origin: origin, "X-Tobri-Window": secret, "Content-Type": "application/json",
                   "Content-Length": Buffer.byteLength(body) } },
      (res) => {
        let text = "";
        res.on("data", (c) => (text += c));
        res.on("end", () => resolve(JSON.parse(text)));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

/** Headless: spawn to the answer of the first `timer_get`. */
async function headlessStart(dir) {
  const app = launch(dir, { TOBRI_BACKEND: "headless" });
  await new Promise((resolve, reject) => {
    app.lines.on("line", (line) => line.includes("headless bridge on ") && resolve());
    app.exited.then((code) => reject(new Error(`the app ended (${code}) before serving: ${app.output()}`)));
  });
  const control = JSON.parse(readFileSync(path.join(dir, "run", IDENTIFIER, "headless.json"), "utf8"));
  const auth = { Authorization: `Bearer ${control.token}` };
  let secret;
  while (!secret) {
    const state = await (await fetch(`${control.url}/control/state`, { headers: auth })).json();
    secret = state.windows.find((w) => w.label === "main")?.secret;
  }
  const port = new URL(control.url).port;
  const answer = await ipc(port, new URL(control.appOrigin).host, control.appOrigin, secret, { cmd: "timer_get" });
  const ms = now() - app.started;
  if (!answer.ok) throw new Error(`timer_get failed: ${JSON.stringify(answer)}`);
  await stop(app);
  return { ms };
}

/** GTK: spawn to the pill's first light pixels on the screen. */
async function gtkStart(dir, program = binary) {
  const watcher = spawn(probe, ["60000"], { stdio: ["ignore", "pipe", "inherit"] });
  const marks = {};
  const seen = new Promise((resolve, reject) => {
    createInterface({ input: watcher.stdout }).on("line", (line) => {
      const [what, ns] = line.split(" ");
      marks[what] = Number(ns) / 1e6;
    });
    watcher.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`the probe saw no pill (${code})`))));
  });
  const app = launch(dir, {}, program);
  app.lines.on("line", () => {});
  await seen;
  await stop(app);
  return { ms: marks.painted - app.started, mapped: marks.mapped - app.started };
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const f = (v) => v.toFixed(0);
  return `median ${f(sorted[Math.floor(sorted.length / 2)])} ms (min ${f(sorted[0])}, max ${f(sorted.at(-1))})`;
}

async function measure(name, once) {
  const fresh = [];
  for (let i = 0; i < runs; ++i) {
    const dir = mkdtempSync(path.join(tmpdir(), "tobri-start-"));
    fresh.push(await once(dir));
    rmSync(dir, { recursive: true, force: true });
  }
  const warmDir = mkdtempSync(path.join(tmpdir(), "tobri-start-"));
  await once(warmDir);
  const warm = [];
  for (let i = 0; i < runs; ++i) warm.push(await once(warmDir));
  rmSync(warmDir, { recursive: true, force: true });
  for (const [folder, results] of [["fresh", fresh], ["warm", warm]]) {
    console.log(`${name}, ${folder} data folder: ${summary(results.map((r) => r.ms))}`);
    if (results[0].mapped !== undefined) console.log(`  window mapped: ${summary(results.map((r) => r.mapped))}`);
    console.log(`  runs: ${results.map((r) => r.ms.toFixed(0)).join(" ")}`);
  }
}

/** GTK, warm, the two binaries taking turns (the first of each pair alternates). */
async function takeTurns(programs) {
  const dirs = programs.map(() => mkdtempSync(path.join(tmpdir(), "tobri-start-")));
  for (const [i, program] of programs.entries()) await gtkStart(dirs[i], program);  // not counted
  const results = programs.map(() => []);
  for (let run = 0; run < runs; ++run) {
    const order = run % 2 === 0 ? [0, 1] : [1, 0];
    for (const i of order) results[i].push(await gtkStart(dirs[i], programs[i]));
  }
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
  for (const [i, program] of programs.entries()) {
    console.log(`${program}\n  GTK start to the pill drawn, warm data folder: ${summary(results[i].map((r) => r.ms))}`);
    console.log(`  window mapped: ${summary(results[i].map((r) => r.mapped))}`);
    console.log(`  runs: ${results[i].map((r) => r.ms.toFixed(0)).join(" ")}`);
  }
}

if (other) {
  if (!process.env.DISPLAY) throw new Error("taking turns measures GTK starts: run it under scripts/with-display.sh");
  await takeTurns([binary, other]);
} else {
  const scratch = mkdtempSync(path.join(tmpdir(), "tobri-start-"));
  await headlessStart(scratch);  // not counted: the program's file into the page cache
  rmSync(scratch, { recursive: true, force: true });
  await measure("headless start to the first answered call", headlessStart);
  if (process.env.DISPLAY) await measure("GTK start to the pill drawn", gtkStart);
}
