// The app's resident memory over an hour at rest with the focus timer running,
// run by hand:
//
//   node bench/memory_at_rest.mjs [path/to/tobri-galdrum]
//
// Starts the app on the headless backend on the test clock (TOBRI_TEST_CLOCK=1)
// with a fresh data folder, starts the focus timer from window `main`
// (`timer_start`, 25 minutes; a finished session goes on with `timer_next`,
// so the timer runs the whole time), then moves the clock through BENCH_MINUTES
// minutes (default 60, at most 600) in steps of 500 ms, the timer's turn, so
// every timed rule runs when it falls due as it would on the real clock: the
// timer's turns, the session's end and the break after it, the alarms' turn,
// the hover poll, the checks and flushes. Every minute of the app's clock it
// reads VmRSS (and RssAnon) of the app and of every process below it from
// /proc; it prints a sample every 5 minutes and whether the mean grew by more
// than 0.1 MB between the first and the last quarter of the run.
//
// The GTK backend has no clock route (docs/headless.md), so this runs
// headless: there are no web processes to sample.
import { readFileSync, readdirSync } from "node:fs";
import { request } from "node:http";
import path from "node:path";

import { startApp } from "../web/tests/browser/harness.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build/release/desktop/tobri-galdrum"));
const minutes = Number(process.env.BENCH_MINUTES ?? 60);
if (!Number.isInteger(minutes) || minutes < 4 || minutes > 600) throw new Error("BENCH_MINUTES must be a whole number from 4 to 600");
const STEP_MS = 500;

function status(pid) {
  const fields = {};
  for (const line of readFileSync(`/proc/${pid}/status`, "utf8").split("\n")) {
    const [key, value] = line.split(":");
    if (value !== undefined) fields[key] = value.trim();
  }
  return fields;
}

/** The app and every process below it: [{pid, name, rssKb, anonKb}]. */
function processes(pid) {
  const all = readdirSync("/proc").filter((d) => /^\d+$/.test(d));
  const parents = new Map();
  for (const p of all) {
    try {
      parents.set(Number(p), Number(status(p).PPid));
    } catch {}
  }
  const tree = [pid];
  for (let grew = true; grew; ) {
    grew = false;
    for (const [child, parent] of parents) {
      if (tree.includes(parent) && !tree.includes(child)) tree.push(child), (grew = true);
    }
  }
  return tree.map((p) => {
    const s = status(p);
    return { pid: p, name: s.Name, rssKb: parseInt(s.VmRSS), anonKb: parseInt(s.RssAnon) };
  });
}

function ipc(app, secret, cmd, args) {
  const body = JSON.stringify({ cmd, args });
  const url = new URL(app.url);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", port: url.port, method: "POST", path: "/__tobri/ipc",
        headers: { Host: new URL(app.appOrigin).host, Origin: app.appOrigin, "X-Tobri-Window": secret,
                   "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) } },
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

const app = await startApp(binary, { env: { TOBRI_TEST_CLOCK: "1" } });
try {
  let main;
  while (!(main = await app.windowEntry("main")));
  const started = await ipc(app, main.secret, "timer_start", { durationMs: 25 * 60_000, taskId: null });
  if (!started.ok) throw new Error(`timer_start: ${JSON.stringify(started)}`);

  const samples = [];
  const sessions = [];
  const take = (minute) => {
    const procs = processes(app.child.pid);
    samples.push({
      minute,
      rssMb: procs.reduce((a, p) => a + p.rssKb, 0) / 1024,
      anonMb: procs.reduce((a, p) => a + p.anonKb, 0) / 1024,
      names: procs.map((p) => p.name).join(","),
    });
  };
  take(0);
  const wall = Date.now();
  for (let minute = 1; minute <= minutes; ++minute) {
    for (let ms = 0; ms < 60_000; ms += STEP_MS) await app.control("POST", "/control/clock/advance", { ms: STEP_MS });
    // A finished session goes on to the next (the break, then focus again), as the user's click would.
    const now = await ipc(app, main.secret, "timer_get", {});
    if (now.value?.status === "finished") {
      const next = await ipc(app, main.secret, "timer_next", {});
      if (!next.ok) throw new Error(`timer_next: ${JSON.stringify(next)}`);
      sessions.push(`${minute}:${next.value?.phase ?? "?"}`);
    }
    take(minute);
  }
  const timer = await ipc(app, main.secret, "timer_get", {});
  console.log(`${minutes} min of the app's clock in ${((Date.now() - wall) / 1000).toFixed(0)} s; ` +
              `the timer then: ${JSON.stringify(timer.value).slice(0, 300)}`);
  console.log(`sessions started after the first (minute:phase): ${sessions.join(" ") || "none"}`);
  console.log("minute  RSS MB  anon MB  processes");
  for (const s of samples) {
    if (s.minute % 5 === 0 || s.minute === minutes) {
      console.log(`${String(s.minute).padStart(6)}  ${s.rssMb.toFixed(1).padStart(6)}  ${s.anonMb.toFixed(1).padStart(7)}  ${s.names}`);
    }
  }
  const quarter = Math.max(1, Math.floor(samples.length / 4));
  const mean = (xs) => xs.reduce((a, s) => a + s.rssMb, 0) / xs.length;
  const first = mean(samples.slice(1, 1 + quarter));
  const last = mean(samples.slice(-quarter));
  const peak = Math.max(...samples.map((s) => s.rssMb));
  console.log(`first quarter ${first.toFixed(1)} MB, last quarter ${last.toFixed(1)} MB, peak ${peak.toFixed(1)} MB: ` +
              (last - first > 0.1 ? `grows by ${(last - first).toFixed(1)} MB` : "no growth"));
} finally {
  await app.stop();
}
