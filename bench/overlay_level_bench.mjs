// The overlay's cost while recording: the built page in Chromium showing the recording pill and
// receiving "overlay:level" 60 times a second for 10 s, against the idle dock over the same
// time. Reports the main thread's busy time (the browser's TaskDuration) of each and their
// ratio. Run from web/ after `npm run build`: node ../bench/overlay_level_bench.mjs [seconds]
import { launchBrowser, serveDist } from '../web/browser-tests/harness.mjs';
import { openOverlay } from '../web/browser-tests/overlay-page.mjs';

const seconds = Number(process.argv[2] ?? 10);
const server = await serveDist();
const browser = await launchBrowser();

async function busySeconds(setup, during) {
  const overlay = await openOverlay(browser, server.origin, { animations: true });
  await setup(overlay);
  await overlay.quiet();
  const cdp = await overlay.page.context().newCDPSession(overlay.page);
  await cdp.send('Performance.enable');
  const taskDuration = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const before = await taskDuration();
  await overlay.page.evaluate(during, seconds);
  const busy = (await taskDuration()) - before;
  await overlay.close();
  return busy;
}

const idle = await busySeconds(async () => {}, (s) => new Promise((resolve) => setTimeout(resolve, s * 1000)));
const recording = await busySeconds(
  (overlay) => overlay.deliver('overlay:state', { state: 'recording' }),
  (s) =>
    new Promise((resolve) => {
      let sent = 0;
      const timer = setInterval(() => {
        window.__overlayTest.deliver('overlay:level', { level: Math.abs(Math.sin(sent / 9)) });
        sent += 1;
        if (sent >= s * 60) {
          clearInterval(timer);
          resolve();
        }
      }, 1000 / 60);
    }),
);
console.log(`idle dock: ${(idle * 1000).toFixed(1)} ms main-thread busy in ${seconds} s`);
console.log(`recording, 60 levels/s: ${(recording * 1000).toFixed(1)} ms main-thread busy in ${seconds} s`);
console.log(`ratio recording / idle: ${(recording / idle).toFixed(2)}`);
await browser.close();
await server.close();
