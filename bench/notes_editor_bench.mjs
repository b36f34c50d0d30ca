// Main-thread time of the note editor in Chromium on the built notes page and the real store:
// the time to open a note, each key's main-thread time (keydown to the end of its task; median
// and p90 over 200 keys) and the typing pause's report of the change into the list (its long
// tasks), for 20, 50 and 200 KB notes, each beside a bare editor with the same extensions (the
// floor). Run from web/ after a build: node ../bench/notes_editor_bench.mjs [KB ...]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, serveDist } from '../web/browser-tests/harness.mjs';
import { makeDataDir, openNotesPage, removeDataDir, seedStore, startHost } from '../web/browser-tests/notes-host.mjs';

const KEYS = 200;
// Sizes in KB, from the command line (node ../bench/notes_editor_bench.mjs 200) or all three.
const given = process.argv.slice(2).map(Number).filter((size) => size > 0);
const SIZES = given.length > 0 ? given : [20, 50, 200];

// A note of about `kilobytes` KB: headings, paragraphs with marks and links, lists, task lists.
function noteOf(kilobytes) {
  const section = (i) =>
    [
      `## Section ${i}`,
      `Paragraph ${i} with **bold**, *italic* and a [link](https://example.com/${i}) among plain words that fill the line.`,
      `- item one of ${i}\n- item two with \`code\`\n  - nested item`,
      `- [ ] task ${i}\n- [x] done ${i}`,
    ].join('\n\n');
  const parts = [];
  for (let i = 0, size = 0; size < kilobytes * 1024; i += 1) {
    parts.push(section(i));
    size += parts.at(-1).length + 2;
  }
  return `# Bench note\n\n${parts.join('\n\n')}\n\nLast line of the note`;
}

// Records each key's time from its keydown to the start of the next task, and long tasks.
function installProbes() {
  window.__keyTimes = [];
  window.__longTasks = [];
  addEventListener(
    'keydown',
    () => {
      const start = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => window.__keyTimes.push(performance.now() - start);
      channel.port2.postMessage(0);
    },
    true,
  );
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: 'longtask', buffered: true });
}

const median = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];

// Opens a page, waits for the last line in the editor and types 200 keys at its end.
async function measure(page, url, editorSelector) {
  await page.addInitScript(installProbes);
  await page.goto(url);
  await page.locator(editorSelector, { hasText: 'Last line of the note' }).waitFor({ timeout: 120_000 });
  const open = await page.evaluate(() => performance.now());
  await page.locator(editorSelector).focus();
  await page.keyboard.press('Control+End');
  await page.evaluate(() => {
    window.__keyTimes = [];
  });
  for (let key = 0; key < KEYS; key += 1) await page.keyboard.press(key % 10 === 9 ? 'Space' : 'KeyX');
  const typedAt = await page.evaluate(() => performance.now());
  await page.waitForTimeout(2000);
  const { keys, pause } = await page.evaluate((from) => ({
    keys: window.__keyTimes,
    pause: window.__longTasks.filter(([start]) => start >= from).reduce((sum, [, duration]) => sum + duration, 0),
  }), typedAt);
  return { open, median: median(keys, 0.5), p90: median(keys, 0.9), pause };
}

// The page build tools live with the pages.
const fromWeb = createRequire(join(import.meta.dirname, '..', 'web', 'package.json'));
const { build } = await import(pathToFileURL(fromWeb.resolve('vite')).href);

const floorDir = await mkdtemp(join(tmpdir(), 'quillo-editor-floor-'));
await build({ root: join(import.meta.dirname, 'editor-floor'), configFile: false, logLevel: 'error', build: { outDir: floorDir, emptyOutDir: true }, resolve: { alias: { '@tiptap': join(import.meta.dirname, '..', 'web', 'node_modules', '@tiptap') } } });
const floorServer = await serveDist(floorDir);
const server = await serveDist(join(import.meta.dirname, '..', 'web', 'dist'));
const browser = await launchBrowser();
const ms = (value) => `${value.toFixed(1)} ms`;
try {
  for (const kilobytes of SIZES) {
    const markdown = noteOf(kilobytes);
    const floorContext = await browser.newContext();
    const floorPage = await floorContext.newPage();
    await floorPage.addInitScript((text) => (window.__BENCH_MARKDOWN__ = text), markdown);
    const floor = await measure(floorPage, `${floorServer.origin}/index.html`, '.editor-body');
    await floorContext.close();

    const folder = await makeDataDir();
    await seedStore(folder, [{ id: 'bench', markdown, createdAt: 1000, updatedAt: 1000 }]);
    const host = startHost(folder);
    const { page, context } = await openNotesPage(browser, server.origin, host);
    const notes = await measure(page, `${server.origin}/notes.html`, '.editor-body');
    await context.close();
    host.stop();
    await removeDataDir(folder);

    const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
    console.log(
      `${kilobytes} KB: open ${ms(notes.open)} (floor ${ms(floor.open)}, ${ratio(notes.open, floor.open)}); ` +
        `key median ${ms(notes.median)} (floor ${ms(floor.median)}, ${ratio(notes.median, floor.median)}), ` +
        `p90 ${ms(notes.p90)} (floor ${ms(floor.p90)}, ${ratio(notes.p90, floor.p90)}); ` +
        `report at the pause ${ms(notes.pause)} of long tasks (floor ${ms(floor.pause)})`,
    );
  }
} finally {
  await browser.close();
  await Promise.all([server.close(), floorServer.close()]);
  await rm(floorDir, { recursive: true, force: true });
}
