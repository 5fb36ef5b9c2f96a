// The command path against a plain HTTP server, run by hand:
//
//   node bench/command_path.mjs [path/to/tobri-galdrum]
//
// Starts the app on the headless backend with a fresh data folder and nginx on
// 127.0.0.1 serving, as fixed files, the very bytes the app answers. wrk then
// times both over one connection, one after the other in the same sitting, and
// the figures are given as ratios to nginx:
//   timer_get, widgets_list, and tasks_list of a widget with 1,000 tasks;
// then the small calls' requests a second over 16 connections at once (two wrk
// threads; nginx runs one worker process);
// then resident memory (after five seconds of tasks_list calls, and a few seconds
// after listing a widget of 10,000 tasks), what one task insert costs at 10 and at
// 10,000 tasks, and what the headless start loads.
// Needs wrk and nginx (Debian packages wrk, nginx-light; installed when missing).
import { spawn, spawnSync, execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build/release/desktop/tobri-galdrum"));
const seconds = Number(process.env.BENCH_SECONDS ?? 5);

function need(tool, pkg) {
  if (spawnSync("sh", ["-c", `command -v ${tool}`]).status === 0) return;
  console.log(`installing ${pkg}`);
  execFileSync("apt-get", ["install", "-y", "-qq", pkg], { stdio: "inherit" });
}
need("wrk", "wrk");
need("nginx", "nginx-light");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "tobri-bench-"));
const runtime = path.join(work, "run");
fs.mkdirSync(runtime, { mode: 0o700 });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- the app -------------------------------------------------------------
const started = process.hrtime.bigint();
const app = spawn(binary, ["--headless"], {
  env: {
    ...process.env,
    HOME: work,
    XDG_DATA_HOME: path.join(work, "data"),
    XDG_STATE_HOME: path.join(work, "state"),
    XDG_CONFIG_HOME: path.join(work, "config"),
    XDG_RUNTIME_DIR: runtime,
    DISPLAY: "",
  },
  stdio: ["ignore", "ignore", "ignore"],
});
const controlFile = path.join(runtime, "galdrum.tobri.desktop", "headless.json");
let control;
for (let i = 0; i < 600 && !control; i++) {
  try { control = JSON.parse(fs.readFileSync(controlFile, "utf8")); } catch { await sleep(10); }
}
if (!control) throw new Error("the app did not write its control file");
const port = new URL(control.url).port;

async function controlCall(method, target, body) {
  const answer = await fetch(control.url + target, {
    method, headers: { Authorization: `Bearer ${control.token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return answer.json();
}
let secret;
for (let i = 0; i < 600 && !secret; i++) {
  const state = await controlCall("GET", "/control/state");
  secret = state.windows?.find((w) => w.label === "main" && w.visible)?.secret;
  if (!secret) await sleep(10);
}
const readyMs = Number(process.hrtime.bigint() - started) / 1e6;
const maps = fs.readFileSync(`/proc/${app.pid}/maps`, "utf8");
const loaded = ["libgtk-3", "libwebkit2gtk", "libgstreamer"].filter((lib) => maps.includes(lib));

// Calls go to 127.0.0.1 with the app origin's Host, as a page's would.
const ipcHeaders = {
  Host: `app.localhost:${port}`, Origin: control.appOrigin, "X-Tobri-Window": secret,
  "Content-Type": "application/json",
};
// One kept-alive connection; a new one after the wrk runs, during which the
// app closes the idle one (its header deadline).
let agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
async function call(cmd, args = {}) {
  // fetch may not set Host; node's http client may.
  const text = await new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port, path: "/__tobri/ipc", method: "POST", headers: ipcHeaders, agent }, (answer) => {
      let body = "";
      answer.setEncoding("utf8");
      answer.on("data", (chunk) => { body += chunk; });
      answer.on("end", () => resolve(body));
    });
    request.on("error", reject);
    request.end(JSON.stringify({ cmd, args }));
  });
  const reply = JSON.parse(text);
  if (!reply.ok) throw new Error(`${cmd}: ${JSON.stringify(reply.error)}`);
  return { text, value: reply.value };
}
const rss = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${app.pid}/status`, "utf8"))[1]) / 1024;

const widgets = (await call("widgets_list")).value;
const tasksWidget = (Array.isArray(widgets) ? widgets : widgets.widgets).find((w) => w.kind === "tasks").id;
async function fill(count) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const t = process.hrtime.bigint();
    await call("tasks_create", { widgetId: tasksWidget, title: `Task ${i}`, day: "2026-12-14" });
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  return times;
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log("app up; filling 1,000 tasks");
const firstTen = await fill(10);
await fill(990);

// --- nginx with the same bytes -------------------------------------------
const site = path.join(work, "site");
fs.mkdirSync(site);
const cases = [
  ["timer_get", {}],
  ["widgets_list", {}],
  ["tasks_list", { widgetId: tasksWidget }],
];
for (const [cmd, args] of cases) fs.writeFileSync(path.join(site, cmd), (await call(cmd, args)).text);
const nginxPort = 20000 + (process.pid % 20000);
fs.writeFileSync(path.join(work, "nginx.conf"), `
daemon off; worker_processes 1; user root; pid ${work}/nginx.pid; error_log ${work}/nginx.err;
events { worker_connections 64; }
http {
  access_log off; keepalive_requests 100000000;
  client_body_temp_path ${work}/body; proxy_temp_path ${work}/proxy;
  fastcgi_temp_path ${work}/fcgi; uwsgi_temp_path ${work}/uwsgi; scgi_temp_path ${work}/scgi;
  server {
    listen 127.0.0.1:${nginxPort};
    root ${site};
    default_type application/json;
  }
}`);
const nginx = spawn("nginx", ["-c", path.join(work, "nginx.conf"), "-e", path.join(work, "nginx.err")], { stdio: "inherit" });
await sleep(300);

function wrk(url, method, headers, body, connections = 1) {
  const lines = [`wrk.method = ${JSON.stringify(method)}`];
  if (body !== undefined) lines.push(`wrk.body = ${JSON.stringify(body)}`);
  for (const [k, v] of Object.entries(headers)) lines.push(`wrk.headers[${JSON.stringify(k)}] = ${JSON.stringify(v)}`);
  const script = path.join(work, `s${Math.random().toString(36).slice(2)}.lua`);
  fs.writeFileSync(script, lines.join("\n") + "\n");
  const out = execFileSync("wrk", [`-t${connections > 1 ? 2 : 1}`, `-c${connections}`, `-d${seconds}s`, "--latency", "-s", script, url], { encoding: "utf8" });
  const p50 = /50%\s+([\d.]+)(us|ms|s)/.exec(out);
  const scale = { us: 1, ms: 1000, s: 1e6 }[p50[2]];
  const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)[1]);
  if (/Non-2xx/.test(out)) throw new Error(`non-2xx answers from ${url}:\n${out}`);
  return { p50us: Number(p50[1]) * scale, rps };
}

console.log(`app ready in ${readyMs.toFixed(0)} ms; loaded: ${loaded.join(", ") || "none of gtk, webkit, gstreamer"}`);
console.log("command            app p50     nginx p50   ratio   app req/s  nginx req/s");
for (const [cmd, args] of cases) {
  const a = wrk(`http://127.0.0.1:${port}/__tobri/ipc`, "POST", ipcHeaders, JSON.stringify({ cmd, args }));
  const n = wrk(`http://127.0.0.1:${nginxPort}/${cmd}`, "GET", {});
  const size = fs.statSync(path.join(site, cmd)).size;
  console.log(`${(cmd + ` (${size} B)`).padEnd(18)} ${a.p50us.toFixed(0).padStart(7)} us ${n.p50us.toFixed(0).padStart(8)} us ${(a.p50us / n.p50us).toFixed(1).padStart(6)}x ${a.rps.toFixed(0).padStart(10)} ${n.rps.toFixed(0).padStart(11)}`);
}
console.log(`resident after 5 s of calls: ${rss().toFixed(0)} MB`);
console.log("16 connections     app p50     nginx p50   app req/s  nginx req/s  ratio of req/s");
for (const [cmd, args] of cases.slice(0, 2)) {
  const a = wrk(`http://127.0.0.1:${port}/__tobri/ipc`, "POST", ipcHeaders, JSON.stringify({ cmd, args }), 16);
  const n = wrk(`http://127.0.0.1:${nginxPort}/${cmd}`, "GET", {}, undefined, 16);
  console.log(`${cmd.padEnd(18)} ${a.p50us.toFixed(0).padStart(7)} us ${n.p50us.toFixed(0).padStart(8)} us ${a.rps.toFixed(0).padStart(10)} ${n.rps.toFixed(0).padStart(12)} ${(n.rps / a.rps).toFixed(1).padStart(14)}x`);
}

// --- 10,000 tasks ----------------------------------------------------------
agent.destroy();
agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
await fill(8990);
const lastTen = await fill(10);
console.log(`task insert, median over bridge: ${median(firstTen).toFixed(2)} ms at 0-10 tasks, ${median(lastTen).toFixed(2)} ms at 10,000`);
await call("tasks_list", { widgetId: tasksWidget });
console.log(`resident right after listing 10,000 tasks: ${rss().toFixed(0)} MB`);
await sleep(5000);
console.log(`resident 5 s later: ${rss().toFixed(0)} MB`);

nginx.kill("SIGTERM");
app.kill("SIGINT");
await new Promise((r) => app.on("exit", r));
agent.destroy();
fs.rmSync(work, { recursive: true, force: true });
