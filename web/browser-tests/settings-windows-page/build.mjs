// Builds the page into the folder given as the argument (the WebKitGTK test serves it).
import { join } from 'node:path';
import { build } from 'vite';

await build({
  root: import.meta.dirname,
  configFile: false,
  logLevel: 'error',
  base: './',
  build: { outDir: process.argv[2] ?? join(import.meta.dirname, 'dist'), emptyOutDir: true, modulePreload: false },
});
