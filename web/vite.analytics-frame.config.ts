import { defineConfig } from 'vite';
import { resolve } from 'node:path';

const here = import.meta.dirname;

// The analytics frame, built on its own so that its files (and only they) sit in
// dist/analytics-frame, which the program serves on the frame's origin. Run after the pages'
// build, which empties dist.
export default defineConfig({
  root: resolve(here, 'analytics-frame'),
  base: '/',
  define: {
    // The origins of the pages allowed to drive the frame, separated by spaces: by default the
    // program's on Linux and on Windows, as one build serves both (the frame's policy lets only the
    // running program's own pages frame it).
    __QUILLO_ANALYTICS_FRAME_PARENT__: JSON.stringify(process.env.QUILLO_ANALYTICS_FRAME_PARENT || 'quillo://localhost http://quillo.localhost'),
  },
  build: {
    outDir: resolve(here, 'dist', 'analytics-frame'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
