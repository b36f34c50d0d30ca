// Main-thread time of the notes window's sync in Chromium against the real store (the native
// command host): one idle poll and one edit with its save, at 100 and 1,000 notes of 2 KB with
// three versions each, each as a ratio to the list calls alone (the floor).
// Run from web/ after a build: node ../bench/notes_sync_bench.mjs
import { join } from 'node:path';
import { launchBrowser, serveDist } from '../web/browser-tests/harness.mjs';
import { callCount, calls, eventually, makeDataDir, openNotesPage, removeDataDir, seedStore, startHost, treeRowIds } from '../web/browser-tests/notes-host.mjs';

const TEXT = 'Lorem ipsum dolor sit amet, **consectetur** adipiscing elit. '.repeat(34).slice(0, 2048);

function seededNotes(count) {
  return Array.from({ length: count }, (_, i) => {
    const versions = [0, 1, 2].map((v) => ({ id: `n${i}v${v}`, markdown: `${TEXT} ${v}`, createdAt: 1000 + v, label: v === 0 ? 'Created' : 'Typed edits', kind: v === 0 ? 'created' : 'typed' }));
    return { id: `n${i}`, markdown: versions[2].markdown, createdAt: 1000, updatedAt: 10_000 + i, versions, activeVersionId: versions[2].id };
  });
}

async function taskSeconds(session) {
  const { metrics } = await session.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'TaskDuration').value;
}

async function measure(browser, origin, count) {
  const folder = await makeDataDir();
  await seedStore(folder, seededNotes(count));
  const host = startHost(folder);
  const { page, context } = await openNotesPage(browser, origin, host);
  const session = await context.newCDPSession(page);
  await session.send('Performance.enable');
  const firstCalls = () => calls(page, 'quillo_notes_list').then((list) => list.filter((call) => call.args.cursor === undefined).length);
  await eventually(async () => (await treeRowIds(page)).length === count, 'all rows', 120_000);

  // Idle polls: the main-thread time of a window holding four of them, per poll.
  const startPolls = await firstCalls();
  await eventually(async () => (await firstCalls()) > startPolls, 'a poll', 10_000);
  const idleFrom = await taskSeconds(session);
  const polled = await firstCalls();
  await eventually(async () => (await firstCalls()) >= polled + 4, 'four polls', 30_000);
  const idle = ((await taskSeconds(session)) - idleFrom) / 4;

  // The floor: the same list calls, page by page, with nothing done to their answers.
  const floorFrom = await taskSeconds(session);
  await page.evaluate(async () => {
    for (let round = 0; round < 4; round += 1) {
      let cursor;
      do {
        const answer = await window.__QUILLO_IPC__.invoke('quillo_notes_list', cursor === undefined ? { limit: 1000 } : { limit: 1000, cursor });
        cursor = answer.nextCursor ?? undefined;
      } while (cursor !== undefined);
    }
  });
  const floor = ((await taskSeconds(session)) - floorFrom) / 4;

  // One edit and its save (the merged write and the adoption of its answer).
  await page.locator('.notes-row').first().click();
  await page.locator('.editor-body').click();
  await page.locator('.note-title').click();
  const saveFrom = await taskSeconds(session);
  await page.locator('.note-title').type('x');
  await eventually(async () => (await callCount(page, 'quillo_notes_save_all')) === 1, 'the save', 30_000);
  await page.waitForTimeout(300);
  const save = (await taskSeconds(session)) - saveFrom;

  await context.close();
  host.stop();
  await removeDataDir(folder);
  return { count, floor, idle, save };
}

const server = await serveDist(join(import.meta.dirname, '..', 'web', 'dist'));
const browser = await launchBrowser();
try {
  for (const count of [100, 1000]) {
    const { floor, idle, save } = await measure(browser, server.origin, count);
    const ms = (seconds) => `${(seconds * 1000).toFixed(1)} ms`;
    console.log(`${count} notes: list calls ${ms(floor)}; idle poll ${ms(idle)} (${(idle / floor).toFixed(2)}x); edit and save ${ms(save)} (${(save / floor).toFixed(2)}x)`);
  }
} finally {
  await browser.close();
  await server.close();
}
