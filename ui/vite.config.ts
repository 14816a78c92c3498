// Tests read dates in a fixed zone; workers inherit this.
process.env.TZ = "UTC";

import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The host embeds exactly three files (the page, one script module, one style
// sheet) and serves them under a policy that refuses inline scripts, so the
// build must never split chunks, inline assets as scripts, or emit extra files.
export default defineConfig({
  plugins: [react(), tailwindcss()],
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
