// The overlay's layout protocol in a real browser: the window size it asks for, where its
// content sits in the window it gets, and the clickable regions it sends, at three scales.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { overlaySuite } from './overlay-page.mjs';

const { overlayAt, assertClean } = overlaySuite();

const scaled = (values, scale) => values.map((v) => Math.round(v * scale));
const asList = (region) => [region.x, region.y, region.width, region.height, region.radius];

for (const scale of [1, 1.25, 1.5]) {
  describe(`device scale ${scale}`, () => {
    test('idle: the union holds the transparent dock buttons and the tooltip; the dock sits bottom centre', async () => {
      const overlay = await overlayAt({ scale });
      const dock = await overlay.box('.dock-bar');
      const tooltip = await overlay.box('.notes-tooltip');
      const layout = (await overlay.layouts()).at(-1);
      // 55 click target + 2 + 24 + 2 + 24: the invisible buttons keep their place.
      assert.equal(dock.width, 107);
      assert.ok(tooltip.top < dock.top, 'the tooltip lies above the dock, toward the centre');
      assert.equal(await overlay.page.$eval('.notes-tooltip', (e) => getComputedStyle(e).opacity), '0');
      assert.deepEqual(layout, {
        width: Math.ceil(Math.max(dock.right, tooltip.right) - Math.min(dock.left, tooltip.left) + 36),
        height: Math.ceil(dock.bottom - tooltip.top + 36),
        placement: 'bottom-center',
      });
      assert.deepEqual(await overlay.viewport(), [360, 96]);
      assert.equal(dock.bottom, 96 - 18);
      assert.equal(dock.left + dock.width / 2, 180);
      const regions = await overlay.lastRegions();
      assert.deepEqual(regions.map(asList), [scaled([dock.left - 6, dock.top - 6, 119, dock.height + 12, 18], scale)]);
      assertClean(overlay);
    });

    test('the cancelled pill in 360 × 96', async () => {
      const overlay = await overlayAt({ scale });
      await overlay.deliver('overlay:cancel');
      await overlay.quiet();
      assert.deepEqual(await overlay.viewport(), [360, 96]);
      assert.deepEqual((await overlay.lastRegions()).map(asList), [scaled([64, 32, 232, 52, 18], scale)]);
      assertClean(overlay);
    });
  });
}

describe('regions', () => {
  test('a box of (100, 50, 26, 26) at device scale 1.5 gives (141, 66, 57, 57, 27)', async () => {
    const overlay = await overlayAt({ scale: 1.5 });
    await overlay.page.evaluate(() => {
      const pill = document.createElement('div');
      pill.setAttribute('data-overlay-hit-region', '');
      pill.style.cssText = 'position: fixed; left: 100px; top: 50px; width: 26px; height: 26px';
      document.body.append(pill);
    });
    await overlay.page.hover('.dock-target');
    await overlay.quiet();
    assert.deepEqual(asList((await overlay.lastRegions()).at(-1)), [141, 66, 57, 57, 27]);
  });

  for (const [scale, expected] of [
    [1, [-6, -6, 12, 12, 18]],
    [1.25, [-7, -7, 15, 15, 23]],
  ]) {
    test(`the hidden dock at scale ${scale} is one region on the top-left corner`, async () => {
      const overlay = await overlayAt({ scale });
      await overlay.deliver('overlay:hide-for-hour');
      await overlay.quiet();
      assert.deepEqual((await overlay.lastRegions()).map(asList), [expected]);
    });
  }

  test('a trigger that changes nothing sends the regions on two frames and no layout', async () => {
    const overlay = await overlayAt();
    await overlay.page.hover('.dock-target');
    await overlay.quiet();
    await overlay.clearCalls();
    // Entering the notes button re-measures; its tooltip only changes its opacity.
    await overlay.page.hover('[aria-label^="Open Notes"]');
    await overlay.quiet();
    const calls = await overlay.calls();
    assert.deepEqual(
      calls.map((c) => c.command),
      ['set_overlay_hit_regions', 'set_overlay_hit_regions'],
    );
    assert.notEqual(calls[0].frame, calls[1].frame);
  });

  test('a placement change of equal size sends a layout at once', async () => {
    const overlay = await overlayAt();
    const first = (await overlay.layouts()).at(-1);
    await overlay.clearCalls();
    await overlay.deliver('overlay:placement-changed', { placement: 'top-center' });
    await overlay.quiet();
    assert.deepEqual(await overlay.layouts(), [{ ...first, placement: 'top-center' }]);
    const dock = await overlay.box('.dock-bar');
    assert.equal(dock.top, 18);
  });

  test('a rejected layout is sent again by the next trigger, and the regions still go out', async () => {
    const overlay = await overlayAt();
    await overlay.page.evaluate(() => (window.__overlayTest.rejectLayouts = 1));
    await overlay.clearCalls();
    await overlay.deliver('overlay:cancel');
    await overlay.quiet();
    const [rejected] = await overlay.layouts();
    assert.deepEqual(rejected, { width: 256, height: 76, placement: 'bottom-center' });
    assert.ok((await overlay.regionCalls()).length >= 2);
    await overlay.page.hover('.pill-cancelled');
    await overlay.quiet();
    const layouts = await overlay.layouts();
    assert.deepEqual(layouts.slice(0, 2), [rejected, rejected]);
  });
});

describe('placements', () => {
  test('left-center: horizontal pills stay horizontal and the window widens for them', async () => {
    const overlay = await overlayAt({ placement: 'left-center' });
    await overlay.deliver('overlay:cancel');
    await overlay.quiet();
    const pill = await overlay.box('.pill-cancelled');
    assert.deepEqual([pill.width, pill.height], [220, 40]);
    assert.deepEqual(await overlay.viewport(), [256, 360]);
    assert.deepEqual([pill.left, pill.top], [18, 160]);
    // The recording pill has a vertical form.
    await overlay.deliver('overlay:state', { state: 'recording' });
    await overlay.quiet();
    const recording = await overlay.box('.pill-recording');
    assert.deepEqual([recording.width, recording.height], [26, 100]);
    assert.deepEqual(await overlay.viewport(), [96, 360]);
  });

  const TOWARD_CENTRE = {
    'bottom-center': (menu, button) => menu.bottom <= button.top - 8,
    'top-center': (menu, button) => menu.top >= button.bottom + 8,
    'left-center': (menu, button) => menu.left >= button.right + 8,
    'right-center': (menu, button) => menu.right <= button.left - 8,
  };
  for (const [placement, towardCentre] of Object.entries(TOWARD_CENTRE)) {
    test(`${placement}: the menus open toward the centre`, async () => {
      const overlay = await overlayAt({ placement });
      await overlay.deliver('overlay:open-polish-menu');
      await overlay.quiet();
      const button = await overlay.box('[aria-label^="Open polish menu"]');
      const menu = await overlay.box('.polish-menu');
      assert.ok(towardCentre(menu, button), JSON.stringify({ menu, button }));
      // The window holds the whole menu, and the menu is a region.
      const [width, height] = await overlay.viewport();
      assert.ok(menu.left >= 0 && menu.top >= 0 && menu.right <= width && menu.bottom <= height);
      assert.equal((await overlay.lastRegions()).length, 2);

      await overlay.page.mouse.click(1, 1, { button: 'left' });
      await overlay.page.click('.dock-target', { button: 'right' });
      await overlay.quiet();
      const dock = await overlay.box('.dock-bar');
      const contextMenu = await overlay.box('.context-menu');
      assert.ok(towardCentre(contextMenu, dock), JSON.stringify({ contextMenu, dock }));
      assertClean(overlay);
    });
  }

  test('the window grows for the microphone list the context menu opens, and holds it', async () => {
    const overlay = await overlayAt({});
    await overlay.page.click('.dock-target', { button: 'right' });
    await overlay.quiet();
    const [, closedHeight] = await overlay.viewport();
    await overlay.page.click('[role="menu"] [aria-expanded]');
    await overlay.page.waitForSelector('.mic-list [role="menuitemradio"]');
    await overlay.quiet();
    const [width, height] = await overlay.viewport();
    assert.ok(height > closedHeight + 50, `${closedHeight} → ${height}`);
    const menu = await overlay.box('.context-menu');
    assert.ok(menu.left >= 0 && menu.top >= 0 && menu.right <= width && menu.bottom <= height, JSON.stringify({ menu, width, height }));
    assertClean(overlay);
  });
});
