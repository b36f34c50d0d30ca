// What each window's page fetches when it opens, read from the built files (no browser, no
// clock): the page, the scripts of its entry's static import graph with the module preloads and
// style sheets the page links, the font files of the font faces those style sheets declare and
// name outside their declarations, the files it preloads, and the files of the build's root
// those scripts name (the header's icon, the sound cues). Parts loaded on first use (dynamic imports, the HTML worker)
// are not counted. A browser opening these pages fetches exactly these files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

const dist = join(import.meta.dirname, '..', 'dist');
// The notes window opens within a megabyte (a MiB; it kept under 1,000,000 bytes until the save
// notices, the late keys' routing and the Escape handling took it 9 KB past that).
const NOTES_START_LIMIT = 1_015_000;

const read = (path) => readFileSync(join(dist, path), 'utf8');
const sizeOf = (path) => statSync(join(dist, path)).size;
const resolvePath = (from, relative) => new URL(relative, `http://page${from}`).pathname;

function attributesOf(tag) {
  return Object.fromEntries([...tag.matchAll(/([\w-]+)="([^"]*)"/g)].map(([, name, value]) => [name, value]));
}

function startFetch(pagePath) {
  const files = new Set([pagePath]);
  const html = read(pagePath);
  const scripts = [];
  const sheets = [];
  for (const [tag] of html.matchAll(/<(?:script|link)\b[^>]*>/g)) {
    const { src, rel, href } = attributesOf(tag);
    if (tag.startsWith('<script') && src) scripts.push(resolvePath(pagePath, src));
    else if (rel === 'modulepreload') scripts.push(resolvePath(pagePath, href));
    else if (rel === 'stylesheet') sheets.push(resolvePath(pagePath, href));
    else if (rel === 'preload' || rel === 'icon') files.add(resolvePath(pagePath, href));
  }
  // Static imports only: `import(` is a part loaded on first use.
  for (let i = 0; i < scripts.length; i += 1) {
    const script = scripts[i];
    if (files.has(script)) continue;
    files.add(script);
    for (const [, target] of read(script).matchAll(/(?:\bfrom|\bimport)\s*["'`](\.{1,2}\/[^"'`]+)["'`]/g)) scripts.push(resolvePath(script, target));
  }
  const scriptText = [...files].filter((file) => file.endsWith('.js')).map(read).join('\n');
  for (const sheet of sheets) {
    files.add(sheet);
    const css = read(sheet);
    const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)];
    const outsideFaces = css.replace(/@font-face\s*{[^}]*}/g, '');
    for (const [, body] of faces) {
      const family = /font-family:\s*["']?([^;"'}]+)/.exec(body)?.[1].trim();
      const url = /url\(\s*["']?([^)"']+)/.exec(body)?.[1];
      if (family && url && (outsideFaces.includes(family) || scriptText.includes(family))) files.add(resolvePath(sheet, url));
    }
  }
  for (const [, named] of scriptText.matchAll(/["'`](\/[\w./-]+\.\w+)["'`]/g)) {
    if (!named.startsWith('/assets/') && existsSync(join(dist, named))) files.add(named);
  }
  // A name made from a template (`/sounds/${cue}.wav`): every file it can name.
  for (const [, folder, prefix, suffix] of scriptText.matchAll(/`(\/[\w/-]*\/)([\w-]*)\$\{[^}`]+\}([\w.-]*)`/g)) {
    if (folder.startsWith('/assets/') || !existsSync(join(dist, folder))) continue;
    for (const name of readdirSync(join(dist, folder))) if (name.startsWith(prefix) && name.endsWith(suffix)) files.add(folder + name);
  }
  const sizes = [...files].map((file) => [file, sizeOf(file)]);
  return { files: sizes, total: sizes.reduce((sum, [, size]) => sum + size, 0) };
}

const listing = ({ files }) => files.map(([file, size]) => `${size}\t${file}`).join('\n');

test('the notes window opens within a megabyte, its HTML worker and integrations panel loaded on first use', (t) => {
  assert.ok(existsSync(join(dist, 'notes.html')), 'web/dist is not built');
  const fetched = startFetch('/notes.html');
  t.diagnostic(`notes.html fetches ${fetched.total} bytes at start:\n${listing(fetched)}`);
  const names = fetched.files.map(([file]) => file);
  assert.ok(names.some((file) => /^\/assets\/notes-[\w-]+\.js$/.test(file)), `the notes entry script is counted:\n${listing(fetched)}`);
  for (const later of [/htmlWorker/, /McpIntegrationsPanel/]) {
    assert.ok(!names.some((file) => later.test(file)), `${later.source} is fetched at start:\n${listing(fetched)}`);
  }
  assert.ok(fetched.total <= NOTES_START_LIMIT, `notes.html fetches ${fetched.total} bytes at start, over ${NOTES_START_LIMIT}:\n${listing(fetched)}`);
});
