// The overlay's views as the built page draws them in a real browser: the dock's two faces and
// the toast's fade run from the built style sheet, no control is cut off by its pill in any state,
// placement or scale, a long error is shown whole, and the dock collapses once the pointer is no
// longer over it, whatever changed under it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { overlaySuite } from './overlay-page.mjs';

const { overlayAt, assertClean } = overlaySuite();

const PLACEMENTS = ['bottom-center', 'top-center', 'left-center', 'right-center'];

// The opacity of each element of the selector with its animations paused at `ms` after they began.
function opacitiesAt(page, selector, ms) {
  return page.$$eval(
    selector,
    (elements, at) =>
      elements.map((element) => {
        for (const animation of element.getAnimations()) {
          animation.pause();
          animation.currentTime = at;
        }
        return Number(getComputedStyle(element).opacity);
      }),
    ms,
  );
}

describe('animations of the built style sheet', () => {
  test('the dock label shows one face at a time and alternates every 3.2 s after 1 s', async () => {
    const overlay = await overlayAt({ animations: true });
    await overlay.page.hover('.dock-target');
    await overlay.page.waitForSelector('.dock-expanded');
    const faces = await overlay.page.$$eval('.dock-face', (elements) =>
      elements.map((element) => {
        const style = getComputedStyle(element);
        return [style.animationName, style.animationDuration, style.animationDelay, style.animationIterationCount, style.animationFillMode];
      }),
    );
    assert.deepEqual(faces, [
      ['dock-face-first', '3.2s', '1s', 'infinite', 'both'],
      ['dock-face-second', '3.2s', '1s', 'infinite', 'both'],
    ]);
    // [first, second] at moments of the cycle: before it starts, within each face's share, and
    // in the second and third cycles.
    const cycle = 3200;
    for (const [share, shown] of [
      [-0.2, [1, 0]],
      [0.2, [1, 0]],
      [0.6, [0, 1]],
      [0.98, [1, 0]],
      [1.2, [1, 0]],
      [2.7, [0, 1]],
    ]) {
      assert.deepEqual(await opacitiesAt(overlay.page, '.dock-face', 1000 + share * cycle), shown, `at ${share} of the cycle`);
    }
    assertClean(overlay);
  });

  for (const placement of PLACEMENTS) {
    test(`${placement}: the update toast pops in from its edge and fades out over its last 12 %`, async () => {
      const overlay = await overlayAt({ animations: true, placement });
      await overlay.deliver('overlay:update-toast', { title: null, message: null, storeUrl: null });
      await overlay.page.waitForSelector('.pill-update-toast');
      const names = await overlay.page.$eval('.pill-update-toast', (element) => element.getAnimations().map((a) => a.animationName));
      const edge = { 'bottom-center': 'bottom', 'top-center': 'top', 'left-center': 'left', 'right-center': 'right' }[placement];
      assert.deepEqual(names, [`overlay-pop-${edge}`, 'overlay-toast-fade']);
      const [late] = await opacitiesAt(overlay.page, '.pill-update-toast', 4600 * 0.97);
      assert.ok(late < 0.5, `opacity ${late} at 97 %`);
      assertClean(overlay);
    });
  }
});

// Every control, the meter and each text of the shown pills lie inside their pill's rounded
// inner shape (an element's own rounding counted); a text is not cut either. Transform names are
// truncated by design. Gives the problems found.
function clippedInPills(page) {
  return page.evaluate(() => {
    const problems = [];
    const px = (value) => parseFloat(value) || 0;
    // A box with its corner radius (clamped as the browser clamps it).
    const shape = (element, inset = 0) => {
      const box = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      const left = box.left + inset, top = box.top + inset, right = box.right - inset, bottom = box.bottom - inset;
      const radius = Math.max(0, Math.min(px(style.borderTopLeftRadius) - inset, (right - left) / 2, (bottom - top) / 2));
      return { left, top, right, bottom, radius };
    };
    const inside = ([x, y], s) => {
      const slack = 0.5;
      if (x < s.left - slack || x > s.right + slack || y < s.top - slack || y > s.bottom + slack) return false;
      const cx = Math.min(Math.max(x, s.left + s.radius), s.right - s.radius);
      const cy = Math.min(Math.max(y, s.top + s.radius), s.bottom - s.radius);
      return Math.hypot(x - cx, y - cy) <= s.radius + slack;
    };
    // Points along a rounded box's outline.
    const outline = (s) => {
      const points = [];
      const corners = [
        [s.right - s.radius, s.bottom - s.radius],
        [s.left + s.radius, s.bottom - s.radius],
        [s.left + s.radius, s.top + s.radius],
        [s.right - s.radius, s.top + s.radius],
      ];
      corners.forEach(([cx, cy], quarter) => {
        for (let step = 0; step <= 8; step += 1) {
          const angle = ((quarter + step / 8) * Math.PI) / 2;
          points.push([cx + s.radius * Math.cos(angle), cy + s.radius * Math.sin(angle)]);
        }
      });
      return points;
    };
    for (const pill of document.querySelectorAll('.pill')) {
      const border = px(getComputedStyle(pill).borderTopWidth);
      const area = shape(pill, border);
      const name = pill.className.split(' ').find((c) => c.startsWith('pill-') && c !== 'pill-vertical');
      for (const part of pill.querySelectorAll('button, canvas, .pill-text, .spinner, .processing-wave, .transform-mark')) {
        const partName = part.getAttribute('aria-label') ?? part.className;
        const own = shape(part);
        if (!outline(own).every((point) => inside(point, area))) problems.push(`${name}: ${partName} is cut by the pill`);
        const cuttable = part.matches('.pill-text') && !pill.matches('.pill-transforming');
        if (cuttable && (part.scrollWidth > part.clientWidth + 0.5 || part.scrollHeight > part.clientHeight + 0.5))
          problems.push(`${name}: its text is cut (${part.scrollWidth}×${part.scrollHeight} in ${part.clientWidth}×${part.clientHeight})`);
      }
      // The window holds the pill.
      const box = pill.getBoundingClientRect();
      if (box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight) problems.push(`${name}: outside the window`);
    }
    return problems;
  });
}

const LONG_ERROR = 'No audio was detected. Check that the right microphone is selected in Settings and that it is not muted, then try again.';
const LONG_UPDATE = 'Quillo 2.0 changes how transcripts are stored. Please update now to keep dictating without interruption.';

// Each view that has pills, as the events that lead to it.
const VIEWS = [
  ['starting', [['overlay:state', { state: 'starting' }]]],
  ['recording', [['overlay:state', { state: 'recording' }]]],
  ['processing', [['overlay:state', { state: 'processing' }]]],
  ['transforming', [['overlay:transforming', { transformName: 'Polish' }]]],
  ['error', [['overlay:error', { message: '' }]]],
  ['long error', [['overlay:error', { message: LONG_ERROR }]]],
  ['cancelled', [['overlay:state', { state: 'cancelled' }]]],
  ['update required', [['overlay:update-required', { title: null, message: null, storeUrl: null }]]],
  ['update toast', [['overlay:update-toast', { title: null, message: null, storeUrl: null }]]],
  ['long update', [['overlay:update-required', { title: 'Update required', message: LONG_UPDATE, storeUrl: null }]]],
];

describe('nothing is clipped', () => {
  const sizes = [...PLACEMENTS.map((placement) => ({ placement, scale: 1 })), { placement: 'bottom-center', scale: 1.5 }, { placement: 'left-center', scale: 2 }];
  for (const { placement, scale } of sizes) {
    test(`${placement} at scale ${scale}: every pill holds its controls and texts`, async () => {
      const overlay = await overlayAt({ placement, scale });
      const problems = [];
      for (const [view, events] of VIEWS) {
        for (const [event, payload] of events) await overlay.deliver(event, payload);
        await overlay.quiet();
        for (const problem of await clippedInPills(overlay.page)) problems.push(`${view}: ${problem}`);
      }
      assert.deepEqual(problems, []);
      assertClean(overlay);
    });
  }

  test('a long error is shown whole in its pill, which the window holds', async () => {
    const overlay = await overlayAt({});
    await overlay.deliver('overlay:error', { message: LONG_ERROR });
    await overlay.quiet();
    const text = await overlay.page.$eval('.pill-error .pill-text', (element) => ({
      shown: element.textContent,
      whole: element.scrollWidth <= element.clientWidth && element.scrollHeight <= element.clientHeight,
    }));
    assert.deepEqual(text, { shown: LONG_ERROR, whole: true });
    const pill = await overlay.box('.pill-error');
    assert.ok(pill.width <= 260, `${pill.width} wide`);
    const [width, height] = await overlay.viewport();
    assert.ok(pill.top >= 18 && pill.bottom <= height - 18 && pill.left >= 0 && pill.right <= width, JSON.stringify({ pill, width, height }));
    // The pill is one region, as every pill.
    const [region, ...others] = await overlay.lastRegions();
    assert.deepEqual(others, []);
    assert.deepEqual([region.y, region.height], [Math.round(pill.top - 6), Math.round(pill.height + 12)]);
    assertClean(overlay);
  });
});

describe('the dock collapses when the pointer is not over it', () => {
  const expanded = (overlay) => overlay.page.$$eval('.dock-expanded', (list) => list.length === 1);
  const afterCollapseDelay = (overlay) => overlay.page.waitForTimeout(250);

  test('after the polish shortcut opened and closed its menu with the pointer elsewhere', async () => {
    const overlay = await overlayAt({});
    await overlay.deliver('overlay:open-polish-menu');
    await overlay.quiet();
    assert.equal(await expanded(overlay), true);
    assert.ok(await overlay.page.$('.dock-bar .polish-menu'));
    await afterCollapseDelay(overlay);
    assert.equal(await expanded(overlay), true, 'the menu keeps the dock expanded while it is open');
    await overlay.deliver('overlay:open-polish-menu');
    await afterCollapseDelay(overlay);
    assert.equal(await overlay.page.$('.polish-menu'), null);
    assert.equal(await expanded(overlay), false);
    assertClean(overlay);
  });

  test('after a pill went from under the resting pointer and the dock came back', async () => {
    const overlay = await overlayAt({});
    await overlay.deliver('overlay:state', { state: 'cancelled' });
    await overlay.quiet();
    // The pointer rests on the pill's right end, beyond where the expanded dock will reach.
    const pill = await overlay.box('.pill-cancelled');
    await overlay.page.mouse.move(pill.right - 8, pill.top + pill.height / 2);
    await overlay.deliver('overlay:state', { state: 'idle' });
    await overlay.quiet();
    await afterCollapseDelay(overlay);
    const dock = await overlay.box('.dock-bar');
    assert.ok(dock.right < pill.right - 8, JSON.stringify({ dock, pill }));
    assert.equal(await expanded(overlay), false);
    assertClean(overlay);
  });

  test('a dock under the resting pointer stays expanded through a state change', async () => {
    const overlay = await overlayAt({});
    await overlay.page.hover('.dock-target');
    await overlay.deliver('overlay:state', { state: 'processing' });
    await overlay.deliver('overlay:state', { state: 'idle' });
    await overlay.quiet();
    await afterCollapseDelay(overlay);
    assert.equal(await expanded(overlay), true);
    assertClean(overlay);
  });
});
