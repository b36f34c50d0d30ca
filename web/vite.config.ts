import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { resolve } from 'node:path';

const here = import.meta.dirname;

// Three pages, one per window. The output is embedded into the desktop program at build time.
export default defineConfig({
  root: here,
  base: '/',
  plugins: [react(), tailwindcss()],
  // Build settings the pages read as constants. Only named values, never an environment prefix:
  // the build's environment also holds secrets such as QUILLO_RESEND_API_KEY.
  define: {
    __QUILLO_POLICY_HOST__: JSON.stringify(process.env.QUILLO_POLICY_HOST || 'quillo.app'),
    // The analytics project's web configuration; without it analytics stays off.
    __QUILLO_ANALYTICS_PROJECT__: JSON.stringify({
      apiKey: process.env.QUILLO_ANALYTICS_API_KEY,
      authDomain: process.env.QUILLO_ANALYTICS_AUTH_DOMAIN,
      projectId: process.env.QUILLO_ANALYTICS_PROJECT_ID,
      storageBucket: process.env.QUILLO_ANALYTICS_STORAGE_BUCKET,
      messagingSenderId: process.env.QUILLO_ANALYTICS_MESSAGING_SENDER_ID,
      appId: process.env.QUILLO_ANALYTICS_APP_ID,
      measurementId: process.env.QUILLO_ANALYTICS_MEASUREMENT_ID,
    }),
    // Where the main page opens the analytics frame.
    __QUILLO_ANALYTICS_FRAME_URL__: JSON.stringify(process.env.QUILLO_ANALYTICS_FRAME_URL || 'quillo://analytics.localhost/'),
    __QUILLO_REMOTE_CONTROL_BUILD__: JSON.stringify({
      enabled: process.env.QUILLO_REMOTE_CONTROL_ENABLED,
      configUrl: process.env.QUILLO_REMOTE_CONTROL_URL,
      timeoutMs: process.env.QUILLO_REMOTE_CONTROL_TIMEOUT_MS,
      staleAfterMs: process.env.QUILLO_REMOTE_CONTROL_STALE_AFTER_MS,
      deferredRefreshMs: process.env.QUILLO_REMOTE_CONTROL_DEFERRED_REFRESH_MS,
      softUpdateDismissWindowMs: process.env.QUILLO_REMOTE_CONTROL_SOFT_UPDATE_DISMISS_WINDOW_MS,
      downloadUrl: process.env.QUILLO_DOWNLOAD_URL,
      versionName: process.env.QUILLO_VERSION,
      buildCode: process.env.QUILLO_BUILD_CODE,
    }),
  },
  server: {
    host: '127.0.0.1',
    port: 5173,
    strictPort: true,
    // Outside the desktop program the main page reads the policy document from its own host.
    proxy: {
      '/remote-control-config': {
        target: `https://${process.env.QUILLO_POLICY_HOST || 'quillo.app'}`,
        changeOrigin: true,
        rewrite: () => '/quillo-desktop.json',
      },
    },
  },
  build: {
    outDir: resolve(here, 'dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(here, 'index.html'),
        overlay: resolve(here, 'overlay.html'),
        notes: resolve(here, 'notes.html'),
      },
    },
  },
  // Workers have no document: packages with a DOM build for browsers load their worker build.
  worker: {
    format: 'es',
    plugins: () => [
      {
        name: 'worker-builds-without-dom',
        enforce: 'pre' as const,
        resolveId: (source: string) =>
          source === 'decode-named-character-reference' ? resolve(here, 'node_modules/decode-named-character-reference/index.js') : null,
      },
    ],
  },
  test: {
    environment: 'jsdom',
    passWithNoTests: true,
    include: ['main/**/*.test.{ts,tsx}', 'overlay/**/*.test.{ts,tsx}', 'notes/**/*.test.{ts,tsx}', 'shared/**/*.test.{ts,tsx}'],
  },
});
