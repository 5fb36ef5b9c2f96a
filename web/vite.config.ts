// Build and test configuration of the pages: five HTML entries that share their
// chunks, relative asset paths (the back end serves them from its own origin),
// and a test run pinned to a time zone with daylight-saving changes.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const page = (file: string) => fileURLToPath(new URL(file, import.meta.url));

export default defineConfig({
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    rolldownOptions: {
      // The key names the entry module: assets/main-<hash>.js and so on.
      input: {
        main: page("index.html"),
        settings: page("settings.html"),
        pin: page("pin.html"),
        breakOverlay: page("break-overlay.html"),
        alarmOverlay: page("alarm-overlay.html"),
      },
      output: {
        codeSplitting: {
          // One shared chunk for what every page needs first: the component
          // library, the page platform, the command layer and the shared style
          // sheet (assets/styles-<hash>.js and .css).
          groups: [
            {
              name: "styles",
              test: /[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]|[\\/]src[\\/](platform|ipc)[\\/]|[\\/]src[\\/]theme[\\/]styles\.css/,
            },
          ],
        },
      },
      onwarn(warning, defaultHandler) {
        // lucide-react and motion carry "use client" banners that mean nothing here.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        defaultHandler(warning);
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // Day keys are checked around the Berlin clock changes.
    env: { TZ: "Europe/Berlin" },
  },
});
