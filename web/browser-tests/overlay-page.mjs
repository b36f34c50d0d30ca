// The built overlay page in Chromium with a stand-in for the desktop bridge: it records every
// command, delivers events the test sends, and after each set_overlay_layout gives the viewport
// the size the native side would give the window (the layout raised to the placement's minimum,
// CSS px), so that the frame's alignment in a larger window is real.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { fakeBridge } from './fake-bridge.mjs';
import { guardLoopback, launchBrowser, serveDist } from './harness.mjs';

const MINIMUM = { horizontal: [360, 96], vertical: [96, 360] };

const overlayBridge = fakeBridge({
  windowLabel: 'overlay',
  answers: {
    list_input_devices: [
      { id: 'Built-in Microphone', name: 'Built-in Microphone', isDefault: true, isSelected: true },
      { id: 'USB Headset', name: 'USB Headset', isDefault: false, isSelected: false },
    ],
    // A test refuses the next layouts by raising window.__overlayTest.rejectLayouts.
    set_overlay_layout: async (args) => {
      if (window.__overlayTest.rejectLayouts > 0) {
        window.__overlayTest.rejectLayouts -= 1;
        throw 'Overlay window is not available';
      }
      await window.__overlayResize(args);
      return null;
    },
  },
});

// The commands and emits so far, emits as "emit <event>" with their payload as args; the
// protected key reads are left out.
function overlayCalls() {
  return window.__bridgeRecord.log
    .map((entry) => ('command' in entry ? entry : { command: `emit ${entry.event}`, args: entry.payload, frame: entry.frame }))
    .filter((entry) => !entry.command.startsWith('plugin:secure-storage|'));
}

// Animations transform the boxes being measured; exact-number cases switch them off.
const NO_ANIMATIONS = '*, *::before, *::after { animation: none !important; transition: none !important; }';

export async function openOverlay(browser, origin, { scale = 1, placement = 'bottom-center', animations = false } = {}) {
  const vertical = placement === 'left-center' || placement === 'right-center';
  const [width, height] = vertical ? MINIMUM.vertical : MINIMUM.horizontal;
  const context = await browser.newContext({ deviceScaleFactor: scale, viewport: { width, height } });
  const page = await context.newPage();
  const outside = await guardLoopback(page);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.exposeFunction('__overlayResize', async ({ width: w, height: h, placement: p }) => {
    const [minWidth, minHeight] = p === 'left-center' || p === 'right-center' ? MINIMUM.vertical : MINIMUM.horizontal;
    await page.setViewportSize({ width: Math.max(Math.round(w), minWidth), height: Math.max(Math.round(h), minHeight) });
  });
  await page.addInitScript(
    ({ placement: p }) => {
      window.localStorage.setItem('quillo-store', JSON.stringify({ state: { overlayPlacement: p }, version: 0 }));
    },
    { placement },
  );
  await page.addInitScript(() => (window.__overlayTest = { rejectLayouts: 0 }));
  await page.addInitScript(overlayBridge);
  await page.goto(`${origin}/overlay.html`);
  if (!animations) await page.addStyleTag({ content: NO_ANIMATIONS });
  await page.waitForSelector('.overlay-content');
  const overlay = {
    page,
    context,
    errors,
    outside,
    calls: () => page.evaluate(overlayCalls),
    clearCalls: () => page.evaluate(() => void window.__bridgeRecord.log.splice(0)),
    deliver: (event, payload = null) => page.evaluate(([e, p]) => window.__nativeEmit(e, p), [event, payload]),
    layouts: async () => (await overlay.calls()).filter((c) => c.command === 'set_overlay_layout').map((c) => c.args),
    regionCalls: async () => (await overlay.calls()).filter((c) => c.command === 'set_overlay_hit_regions').map((c) => c.args.regions),
    lastRegions: async () => (await overlay.regionCalls()).at(-1),
    viewport: () => page.evaluate(() => [window.innerWidth, window.innerHeight]),
    box: (selector) =>
      page.$eval(selector, (element) => {
        const r = element.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
      }),
    // Waits until five animation frames pass without a new command.
    async quiet() {
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            let seen = window.__bridgeRecord.log.length;
            let still = 0;
            const step = () => {
              const now = window.__bridgeRecord.log.length;
              still = now === seen ? still + 1 : 0;
              seen = now;
              if (still >= 5) resolve();
              else requestAnimationFrame(step);
            };
            requestAnimationFrame(step);
          }),
      );
    },
    close: () => context.close(),
  };
  await overlay.quiet();
  return overlay;
}

// A test file's overlays: one page server and browser for the file, every overlay closed after
// its tests; assertClean checks an overlay logged no error and asked nothing outside loopback.
export function overlaySuite() {
  let server;
  let browser;
  const open = [];
  before(async () => {
    server = await serveDist();
    browser = await launchBrowser();
  });
  after(async () => {
    for (const overlay of open) await overlay.close();
    await browser?.close();
    await server?.close();
  });
  return {
    async overlayAt(options) {
      const overlay = await openOverlay(browser, server.origin, options);
      open.push(overlay);
      return overlay;
    },
    assertClean(overlay) {
      assert.deepEqual(overlay.errors, []);
      assert.deepEqual(overlay.outside, []);
    },
  };
}
