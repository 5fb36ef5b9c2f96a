// How long the app takes to answer a plug-in's storage calls over the bridge,
// from the moment the request is sent to its answer, run by hand:
//
//   node bench/plugin_storage_call.mjs [path/to/tobri-galdrum]
//
// Starts the app on the headless backend with a fresh data folder, installs a
// plug-in from a folder and plays the panel page: it sends plugins_call with
// a storageSet whose value has 1,000 members, 8,000 members (about 60 KB,
// stored) and as many as a 1 MiB body holds (131,542; refused for its size),
// and a storageGet of the stored 8,000. Each call goes BENCH_ROUNDS times
// (default 5, at most 50), one after the other; it prints the fastest and the
// median time of each in ms. Only 127.0.0.1 is reached.
import { mkdir, writeFile } from "node:fs/promises";
import { request } from "node:http";
import path from "node:path";

import { startApp } from "../web/tests/browser/harness.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build/release/desktop/tobri-galdrum"));
const rounds = Number(process.env.BENCH_ROUNDS ?? 5);
if (!Number.isInteger(rounds) || rounds < 1 || rounds > 50) throw new Error("BENCH_ROUNDS must be a whole number from 1 to 50");

const MESSAGE_BYTES = 1_048_576;
const PLUGIN = "dev.bench.store";

/** A short distinct key for each number: base 62 digits, as the C++ benches make them. */
function keyOf(n) {
  const digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  let key = "";
  do {
    key += digits[n % 62];
    n = Math.floor(n / 62);
  } while (n !== 0);
  return key;
}

/** The body of plugins_call storageSet with a value of `keys` members; 0 fills a 1 MiB body. */
function storageSetBody(keys) {
  const head = `{"cmd":"plugins_call","args":{"pluginId":"${PLUGIN}","widgetId":"","call":{"method":"storageSet","scope":"plugin","key":"k${keys}","value":{`;
  const tail = "}}}}";
  const parts = [head];
  let size = head.length;
  for (let i = 0; keys === 0 || i < keys; ++i) {
    const member = `${i === 0 ? '"' : ',"'}${keyOf(i)}":0`;
    if (keys === 0 && size + member.length + tail.length > MESSAGE_BYTES) break;
    parts.push(member);
    size += member.length;
  }
  parts.push(tail);
  return parts.join("");
}

function send(port, host, headers, body) {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", port, method: "POST", path: "/__tobri/ipc", headers: { Host: host, "Content-Length": Buffer.byteLength(body), ...headers } },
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

const app = await startApp(binary);
const port = Number(new URL(app.url).port);
try {
  const main = await app.openWindow("main", "index.html");
  const headers = { Origin: app.appOrigin, "X-Tobri-Window": main.secret, "Content-Type": "application/json" };
  const post = (body) => send(port, `app.localhost:${port}`, headers, body);
  const ipc = (cmd, args) => post(JSON.stringify({ cmd, args })).then((a) => JSON.parse(a.body));

  const folder = path.join(app.root, "work", "store");
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, "manifest.json"), JSON.stringify({
    id: PLUGIN, name: "Store", version: "1.0.0", apiVersion: 1,
    widget: { entry: "index.html", minSize: { w: 2, h: 2 }, defaultSize: { w: 2, h: 2 } },
  }));
  await writeFile(path.join(folder, "index.html"), "<!doctype html><p>store</p>");
  await ipc("plugins_set_developer_mode", { enabled: true });
  const installed = await ipc("plugins_install_folder", { path: folder, confirmed: { permissions: [], domains: [] } });
  if (!installed.ok) throw new Error(`install: ${JSON.stringify(installed.error)}`);

  const calls = [
    ["storageSet, 1,000 members", storageSetBody(1000)],
    ["storageSet, 8,000 members", storageSetBody(8000)],
    ["storageSet, 1 MiB body", storageSetBody(0)],
    ["storageGet of the 8,000", JSON.stringify({ cmd: "plugins_call", args: { pluginId: PLUGIN, widgetId: "", call: { method: "storageGet", scope: "plugin", key: "k8000" } } })],
  ];
  for (const [name, body] of calls) {
    const times = [];
    let answer;
    for (let i = 0; i < rounds; ++i) {
      const start = process.hrtime.bigint();
      answer = await post(body);
      times.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    times.sort((a, b) => a - b);
    const shown = answer.body.length > 80 ? `${answer.body.slice(0, 60)}… (${answer.body.length} bytes)` : answer.body;
    console.log(`${name} (${body.length} bytes): fastest ${times[0].toFixed(1)} ms, median ${times[Math.floor(times.length / 2)].toFixed(1)} ms; ${answer.status} ${shown}`);
  }
} finally {
  app.child.kill("SIGTERM");
  await app.exited;
}
