// The notes page's per-key cost on one long note in Chromium (playwright-core, /usr/bin/chromium),
// the page alone: a bridge stand-in in the page answers the notes commands at once and
// serialises every call as the program's bridge does (`new`, on the text; `old`, the replacer it
// had), so a hand-over's and a save's JSON cost the page what they cost it in the program.
// Method: the note is opened and read whole, the caret goes to its end, then KEYS keys (x, a
// space every tenth; 120 ms after each, 450 ms after every eighth); a key's time is from the
// press to the first animation frame after it, as seen from Node. With `profile` the CDP
// profiler samples the typing and the functions are listed by their own time. Build the pages
// first (npm run build in web/), then from web/:
//   node ../bench/notes_page_key_bench.mjs [KB=1000] [KEYS=20] [profile|no] [dist folder] [new|old]
import { serveDist, launchBrowser } from '../web/browser-tests/harness.mjs';

const KB = Number(process.argv[2] ?? 1000);
const KEYS = Number(process.argv[3] ?? 20);
const PROFILE = process.argv[4] === 'profile';
const DIST = process.argv[5] || undefined;
const OLD_BRIDGE = process.argv[6] === 'old';
function noteOf(kilobytes, title) {
  const section = (i) =>
    [`## Section ${i}`, `Paragraph ${i} with **bold**, *italic* and a [link](https://example.com/${i}) among plain words that fill the line.`, `- item one of ${i}\n- item two with \`code\`\n  - nested item`, `- [ ] task ${i}\n- [x] done ${i}`].join('\n\n');
  const parts = [];
  for (let i = 0, size = 0; size < kilobytes * 1024; i += 1) { parts.push(section(i)); size += parts.at(-1).length + 2; }
  return `# ${title}\n\n${parts.join('\n\n')}\n\nLast line of the note`;
}
const notes = [
  { id: 'big', markdown: noteOf(KB, 'Big'), title: 'Big', createdAt: 1000, updatedAt: 2000 },
  { id: 'small', markdown: '# Small\n\nA few words.', title: 'Small', createdAt: 1000, updatedAt: 1000 },
];
function bridge(notes, oldBridge) {
  const loneSurrogate = /(?<!\\)((?:\\\\)*)\\ud[89a-f][0-9a-f]{2}/g;
  const fix = (text) => (text.includes('\\ud') ? text.replace(loneSurrogate, '$1\ufffd') : text);
  const wellFormed = (key, value) => {
    if (typeof value === 'string') return value.toWellFormed();
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
    const copy = {};
    for (const [name, item] of Object.entries(value)) copy[name.toWellFormed()] = item;
    return copy;
  };
  window.__costs = [];
  const handlers = new Map(); let next = 1;
  const answer = (command, args) => {
    if (command === 'quillo_notes_list') return { notes, nextCursor: null, schemaVersion: 2 };
    if (command === 'quillo_notes_revision') return { revision: '1' };
    if (command === 'quillo_notes_save_all') return { revision: '1', before: '1' };
    return null;
  };
  const call = (command, args) => {
    const t0 = performance.now();
    const text = oldBridge ? JSON.stringify({ token: 'x', command, args: args ?? {} }, wellFormed) : fix(JSON.stringify({ token: 'x', command, args: args ?? {} }));
    window.__costs.push({ command, bytes: text.length, ms: performance.now() - t0 });
    return new Promise((resolve) => setTimeout(() => resolve(answer(command, args)), 5));
  };
  window.__QUILLO_IPC__ = {
    invoke: call,
    listen: async (event, handler) => { const id = next++; handlers.set(id, handler); return id; },
    unlisten: async () => {},
    emit: async () => {}, emitTo: async () => {}, windowLabel: 'notes',
  };
}
const server = await serveDist(DIST);
const browser = await launchBrowser();
const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') console.error('page:', m.text().slice(0, 200)); });
await page.addInitScript(`(${bridge})(${JSON.stringify(notes)}, ${OLD_BRIDGE})`);
await page.goto(`${server.origin}/notes.html`);
await page.locator('.notes-row[data-note-id="big"]').click();
await page.locator('.editor-body').waitFor();
// wait until whole: last line appears
await page.waitForFunction(() => document.querySelector('.editor-body')?.lastElementChild?.textContent?.includes('Last line'), null, { timeout: 120000 });
await page.locator('.editor-body').click();
await page.keyboard.press('Control+End');
await page.waitForTimeout(3000);
await page.evaluate(() => { window.__costs = []; });
const cdp = await page.context().newCDPSession(page);
if (PROFILE) { await cdp.send('Profiler.enable'); await cdp.send('Profiler.setSamplingInterval', { interval: 200 }); await cdp.send('Profiler.start'); }
const times = [];
for (let i = 0; i < KEYS; i += 1) {
  const start = Date.now();
  await page.keyboard.press(i % 10 === 9 ? 'Space' : 'x');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  times.push(Date.now() - start);
  await page.waitForTimeout(i % 8 === 7 ? 450 : 120);
}
await page.waitForTimeout(2500);
if (PROFILE) {
  const { profile } = await cdp.send('Profiler.stop');
    const self = new Map(); const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const dt = new Map();
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));
  for (const [id, us] of dt) { const n = byId.get(id); const f = n.callFrame; const k = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}:${f.columnNumber}`; self.set(k, (self.get(k) ?? 0) + us); }
  console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 40).map(([k, us]) => `${(us / 1000).toFixed(0).padStart(7)} ms  ${k}`).join('\n'));
}
const costs = await page.evaluate(() => window.__costs);
const agg = {};
for (const c of costs) { agg[c.command] ??= { n: 0, bytes: 0, ms: 0 }; agg[c.command].n++; agg[c.command].bytes += c.bytes; agg[c.command].ms += c.ms; }
console.log(JSON.stringify(agg));
times.sort((a, b) => a - b);
console.log(`key->frame ms median ${times[Math.floor(times.length / 2)]} p90 ${times[Math.floor(times.length * 0.9)]} all ${times.join(',')}`);
await browser.close(); await server.close();
