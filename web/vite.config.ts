import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The companion app's App Store id, a build setting: when set, Safari on
// iPhone and iPad offers the app from the page's own banner.
function appStoreMeta(): Plugin {
  const id = process.env.PELLUCINE_APP_STORE_ID ?? "";
  return {
    name: "pellucine-app-store-meta",
    transformIndexHtml() {
      if (!/^\d+$/.test(id)) return [];
      return [{ tag: "meta", attrs: { name: "apple-itunes-app", content: `app-id=${id}` }, injectTo: "head" }];
    },
  };
}

export default defineConfig({
  plugins: [react(), appStoreMeta()],
  build: {
    outDir: "dist",
    assetsDir: "assets",
    sourcemap: false,
    chunkSizeWarningLimit: 1024,
  },
  server: {
    proxy: { "/api": { target: "http://127.0.0.1:27587", changeOrigin: false } },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
