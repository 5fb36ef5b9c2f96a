// What the hand-run benches share: their settings from the environment, and
// the plug-in with one large file that the server benches download, and
// their probe requests.
import { mkdir, writeFile } from "node:fs/promises";
import { request } from "node:http";
import path from "node:path";

// A whole number from 1 to `max` from the environment variable `name`.
export function bounded(name, fallback, max) {
  const value = Number(process.env[name] ?? fallback);
  if (!Number.isInteger(value) || value < 1 || value > max) throw new Error(`${name} must be a whole number from 1 to ${max}`);
  return value;
}

// Installs, in developer mode, a plug-in from a folder under the app's data
// with a file `big.wasm` of `fileMb` MB; answers the host of its frame origin.
// `ipc(cmd, args)` is a call from the main window.
export async function installBigPlugin(app, ipc, fileMb) {
  const folder = path.join(app.root, "work", "big");
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, "manifest.json"), JSON.stringify({
    id: "dev.bench.big", name: "Big", version: "1.0.0", apiVersion: 1,
    widget: { entry: "index.html", minSize: { w: 2, h: 2 }, defaultSize: { w: 2, h: 2 } },
  }));
  await writeFile(path.join(folder, "index.html"), "<!doctype html><p>big</p>");
  await writeFile(path.join(folder, "big.wasm"), Buffer.alloc(fileMb * 1024 * 1024, 7));
  await ipc("plugins_set_developer_mode", { enabled: true });
  const installed = await ipc("plugins_install_folder", { path: folder, confirmed: { permissions: [], domains: [] } });
  if (!installed.ok) throw new Error(`install: ${JSON.stringify(installed.error)}`);
  const origin = await ipc("plugins_frame_origin", { pluginId: "dev.bench.big" });
  if (!origin.ok) throw new Error(`frame origin: ${JSON.stringify(origin.error)}`);
  return new URL(origin.value).host;
}

/**
 * One request to 127.0.0.1 on a fresh connection: {status, body, ms}; status
 * "none" when it fails or no answer has come within `limitMs`.
 */
export function sendOnce(port, method, host, target, headers, body, limitMs) {
  const start = Date.now();
  return new Promise((resolve) => {
    const req = request(
      {
        host: "127.0.0.1", port, method, path: target, agent: false,
        headers: { Host: host, Connection: "close", "Content-Length": Buffer.byteLength(body), ...headers },
      },
      (res) => {
        const parts = [];
        res.on("data", (c) => parts.push(c));
        res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(parts), ms: Date.now() - start }));
        res.on("error", () => resolve({ status: "none", ms: Date.now() - start }));
      },
    );
    req.setTimeout(limitMs, () => req.destroy(new Error("timed out")));
    req.on("error", (e) => resolve({ status: "none", error: e.code ?? e.message, ms: Date.now() - start }));
    req.end(body);
  });
}
