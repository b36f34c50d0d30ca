// The overlay's cost while recording: the built page in Chromium showing the recording pill and
// receiving "overlay:level" 60 times a second, against the idle dock over the same time, and the
// recording pill without levels (the meter's own per-frame drawing). A last run gives the floor
// of drawing on every frame at all: the idle dock with an animation-frame loop that changes nothing.
//
// Reports, for the page's main thread, its CPU time (the browser's ThreadTime) and its busy time
// (TaskDuration, the wall time of its tasks), each also as a share of one core over the run. CPU
// time is the figure to compare: on a loaded machine a task's wall time grows with every moment
// the thread waits for a core. The idle dock draws no frames, so its figures are close to zero
// and the ratio to it mostly measures that zero; the share of a core is the figure that matters.
// Run from web/ after `npm run build`: node ../bench/overlay_level_bench.mjs [seconds]
import { launchBrowser, serveDist } from '../web/browser-tests/harness.mjs';
import { openOverlay } from '../web/browser-tests/overlay-page.mjs';

const seconds = Number(process.argv[2] ?? 10);
const server = await serveDist();
const browser = await launchBrowser();

function waitSeconds(s) {
  return new Promise((resolve) => setTimeout(resolve, s * 1000));
}

function sendLevels(s) {
  return new Promise((resolve) => {
    let sent = 0;
    const timer = setInterval(() => {
      window.__overlayTest.deliver('overlay:level', { level: Math.abs(Math.sin(sent / 9)) });
      sent += 1;
      if (sent >= s * 60) {
        clearInterval(timer);
        resolve();
      }
    }, 1000 / 60);
  });
}

function emptyFrames(s) {
  return new Promise((resolve) => {
    const end = performance.now() + s * 1000;
    const frame = (now) => (now < end ? requestAnimationFrame(frame) : resolve());
    requestAnimationFrame(frame);
  });
}

async function measure(setup, during) {
  const overlay = await openOverlay(browser, server.origin, { animations: true });
  await setup(overlay);
  await overlay.quiet();
  const cdp = await overlay.page.context().newCDPSession(overlay.page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const start = performance.now();
  await overlay.page.evaluate(during, seconds);
  const elapsed = (performance.now() - start) / 1000;
  const after = await metrics();
  await overlay.close();
  return { cpu: after.ThreadTime - before.ThreadTime, busy: after.TaskDuration - before.TaskDuration, elapsed };
}

const showRecording = (overlay) => overlay.deliver('overlay:state', { state: 'recording' });
const runs = [
  ['idle dock', await measure(async () => {}, waitSeconds)],
  ['recording, no levels', await measure(showRecording, waitSeconds)],
  ['recording, 60 levels/s', await measure(showRecording, sendLevels)],
  ['empty frame loop', await measure(async () => {}, emptyFrames)],
];

const figure = (value, elapsed) => `${(value * 1000).toFixed(1)} ms (${((100 * value) / elapsed).toFixed(1)} % of a core)`;
console.log(`main thread over ${seconds} s:`);
for (const [name, run] of runs) console.log(`  ${name.padEnd(24)} cpu ${figure(run.cpu, run.elapsed)}, busy ${figure(run.busy, run.elapsed)}`);
const idle = runs[0][1];
const recording = runs[2][1];
console.log(`ratio recording / idle: cpu ${(recording.cpu / idle.cpu).toFixed(1)}, busy ${(recording.busy / idle.busy).toFixed(1)}`);
await browser.close();
await server.close();
