// The history page's search at 2,000 records: the built main page in Chromium, the time from one
// keystroke in the search field to the next frame, against the time to put 2,000 plain rows of
// the same texts into the page and reach the next frame. Reports the medians and their ratio.
// Run from web/ after `npm run build`: node ../bench/history_search_bench.mjs [rounds]
import { launchBrowser, serveDist } from '../web/browser-tests/harness.mjs';

const rounds = Number(process.argv[2] ?? 15);
const RECORDS = 2_000;
const words = ['send', 'the', 'report', 'to', 'Dana', 'before', 'Friday', 'call', 'garden', 'train', 'meeting', 'notes', 'plan', 'review'];
const now = Date.now();
const transcriptions = Array.from({ length: RECORDS }, (_, index) => {
  const text = Array.from({ length: 8 + (index % 12) }, (_, word) => words[(index * 7 + word * 3) % words.length]).join(' ');
  return {
    id: `bench-${index}`,
    text,
    duration: '0:06',
    durationSeconds: 6,
    words: text.split(' ').length,
    createdAt: new Date(now - index * 45 * 60_000).toISOString(),
    status: 'success',
  };
});

const server = await serveDist();
const browser = await launchBrowser();
const page = await browser.newPage({ viewport: { width: 920, height: 620 } });
await page.addInitScript((state) => {
  window.__QUILLO_IPC__ = {
    windowLabel: 'main',
    invoke: async (command) => (command === 'get_local_version_info' ? { platform: 'windows', versionName: '1.0.4', buildCode: 104 } : null),
    listen: async () => 1,
    unlisten: async () => {},
    emit: async () => {},
    emitTo: async () => {},
  };
  localStorage.setItem('quillo-store', JSON.stringify({ state, version: 0 }));
}, { onboardingCompleted: true, transcriptions });
await page.goto(`${server.origin}/index.html`);
await page.locator('[data-record-id]').first().waitFor();
const shown = await page.locator('[data-record-id]').count();
if (shown !== RECORDS) throw new Error(`the page shows ${shown} records, not ${RECORDS}`);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// One keystroke that keeps most records ("e"), then its removal, each timed to the next frame.
const keystrokes = [];
for (let round = 0; round < rounds; round += 1) {
  for (const query of ['e', '']) {
    keystrokes.push(
      await page.evaluate(async (value) => {
        const input = document.querySelector('input[type="search"]');
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        await frame();
        const start = performance.now();
        setValue.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await frame();
        return performance.now() - start;
      }, query),
    );
  }
}

// 2,000 plain rows of the same texts, into a container of their own, to the next frame.
const plain = [];
for (let round = 0; round < rounds; round += 1) {
  plain.push(
    await page.evaluate(async (texts) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const holder = document.createElement('div');
      document.body.appendChild(holder);
      await frame();
      const start = performance.now();
      for (const text of texts) {
        const row = document.createElement('div');
        row.textContent = text;
        holder.appendChild(row);
      }
      await frame();
      const spent = performance.now() - start;
      holder.remove();
      return spent;
    }, transcriptions.map((record) => record.text)),
  );
}

const keystroke = median(keystrokes);
const rows = median(plain);
console.log(`search keystroke at ${RECORDS} records: ${keystroke.toFixed(1)} ms to the next frame (median of ${keystrokes.length})`);
console.log(`${RECORDS} plain rows: ${rows.toFixed(1)} ms to the next frame (median of ${plain.length})`);
console.log(`ratio keystroke / plain rows: ${(keystroke / rows).toFixed(2)}`);
await browser.close();
await server.close();
