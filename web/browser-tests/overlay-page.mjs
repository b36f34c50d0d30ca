// The built overlay page in Chromium with a stand-in for the desktop bridge: it records every
// command, delivers events the test sends, and after each set_overlay_layout gives the viewport
// the size the native side would give the window (the layout raised to the placement's minimum,
// CSS px), so that the frame's alignment in a larger window is real.
const MINIMUM = { horizontal: [360, 96], vertical: [96, 360] };

function installStandIn() {
  const listeners = new Map();
  let nextId = 1;
  const calls = [];
  window.__overlayTest = {
    calls,
    rejectLayouts: 0,
    devices: [
      { id: 'Built-in Microphone', name: 'Built-in Microphone', isDefault: true, isSelected: true },
      { id: 'USB Headset', name: 'USB Headset', isDefault: false, isSelected: false },
    ],
    deliver(event, payload) {
      for (const entry of [...listeners.values()]) if (entry.event === event) entry.handler({ event, payload: structuredClone(payload ?? null) });
    },
  };
  window.__QUILLO_IPC__ = {
    windowLabel: 'overlay',
    async invoke(command, args = {}) {
      if (command.startsWith('plugin:secure-storage|')) return null;
      calls.push({ command, args: structuredClone(args), frame: performance.now() });
      if (command === 'list_input_devices') return window.__overlayTest.devices;
      if (command === 'set_overlay_layout') {
        if (window.__overlayTest.rejectLayouts > 0) {
          window.__overlayTest.rejectLayouts -= 1;
          throw 'Overlay window is not available';
        }
        await window.__overlayResize(args);
      }
      return null;
    },
    async listen(event, handler) {
      listeners.set(nextId, { event, handler });
      return nextId++;
    },
    async unlisten(_event, id) {
      listeners.delete(id);
    },
    async emit(event, payload) {
      calls.push({ command: `emit ${event}`, args: structuredClone(payload ?? null) });
      window.__overlayTest.deliver(event, payload);
    },
    async emitTo(_label, event, payload) {
      await this.emit(event, payload);
    },
  };
}

// Animations transform the boxes being measured; exact-number cases switch them off.
const NO_ANIMATIONS = '*, *::before, *::after { animation: none !important; transition: none !important; }';

export async function openOverlay(browser, origin, { scale = 1, placement = 'bottom-center', animations = false } = {}) {
  const vertical = placement === 'left-center' || placement === 'right-center';
  const [width, height] = vertical ? MINIMUM.vertical : MINIMUM.horizontal;
  const context = await browser.newContext({ deviceScaleFactor: scale, viewport: { width, height } });
  const page = await context.newPage();
  const outside = [];
  await page.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    outside.push(url.href);
    return route.abort();
  });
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
  await page.addInitScript(installStandIn);
  await page.goto(`${origin}/overlay.html`);
  if (!animations) await page.addStyleTag({ content: NO_ANIMATIONS });
  await page.waitForSelector('.overlay-content');
  const overlay = {
    page,
    context,
    errors,
    outside,
    calls: () => page.evaluate(() => window.__overlayTest.calls),
    clearCalls: () => page.evaluate(() => void window.__overlayTest.calls.splice(0)),
    deliver: (event, payload = null) => page.evaluate(([e, p]) => window.__overlayTest.deliver(e, p), [event, payload]),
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
            let seen = window.__overlayTest.calls.length;
            let still = 0;
            const step = () => {
              const now = window.__overlayTest.calls.length;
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
