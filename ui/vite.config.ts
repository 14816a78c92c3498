// Tests read dates in a fixed zone; workers inherit this.
process.env.TZ = "UTC";

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

/** Fails the build unless it yields the page, one script module and one style sheet, with no inline script. */
function threeAssets(): Plugin {
  return {
    name: "orvane-three-assets",
    apply: "build",
    enforce: "post",
    writeBundle(_options, bundle) {
      const files = Object.keys(bundle).sort();
      const count = (ext: string) => files.filter((f) => f.endsWith(ext)).length;
      if (files.length !== 3 || count(".html") !== 1 || count(".js") !== 1 || count(".css") !== 1) {
        this.error(`the host embeds exactly three files, this build yields: ${files.join(", ")}`);
      }
      const page = bundle["index.html"];
      const html = page && page.type === "asset" ? String(page.source) : "";
      if (/<script(?![^>]*\bsrc=)[^>]*>/i.test(html)) this.error("index.html holds an inline script");
    },
  };
}

/**
 * The application's version, set once by project(VERSION) in CMakeLists.txt. The CMake build
 * hands it over in ORVANE_VERSION; a build or test run outside CMake reads the same line.
 */
function appVersion(): string {
  if (process.env.ORVANE_VERSION) return process.env.ORVANE_VERSION;
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const found = /^project\(\s*orvane\s+VERSION\s+(\S+)/m.exec(cmake);
  if (!found) throw new Error("CMakeLists.txt names no project(orvane VERSION ...)");
  return found[1];
}

// The host embeds exactly three files (the page, one script module, one style
// sheet) and serves them under a policy that refuses inline scripts, so the
// build must never split chunks, inline assets as scripts, or emit extra files.
export default defineConfig({
  plugins: [react(), tailwindcss(), threeAssets()],
  define: { __ORVANE_VERSION__: JSON.stringify(appVersion()) },
  base: "/",
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 1500,
    rolldownOptions: { output: { codeSplitting: false } },
  },
  server: { port: 1430, strictPort: true },
  test: {
    environment: "jsdom",
    // Worker threads start jsdom far faster than forked processes here.
    pool: "threads",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    css: false,
    // Screen tests type into fields key by key; under parallel load that takes a while.
    testTimeout: 30000,
  },
});
