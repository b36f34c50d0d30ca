import { describe, expect, it } from 'vitest';
import { DEFAULT_OVERLAY_PLACEMENT, OVERLAY_PLACEMENT_OPTIONS, isValidOverlayPlacement, isVerticalPlacement } from './placement';

// A placement comes from the blob or from "overlay:placement-changed"; only the four the overlay
// knows are taken, and the sides lay the overlay's controls out vertically.
describe('overlay placement', () => {
  it.each<[unknown, boolean, boolean]>([
    ['bottom-center', true, false],
    ['top-center', true, false],
    ['left-center', true, true],
    ['right-center', true, true],
    ['Bottom-Center', false, false],
    ['middle', false, false],
    ['', false, false],
    [42, false, false],
    [null, false, false],
    [undefined, false, false],
  ])('%j: valid %s, vertical %s', (value, valid, vertical) => {
    expect(isValidOverlayPlacement(value)).toBe(valid);
    expect(isVerticalPlacement(value)).toBe(vertical);
  });

  it('offers each valid placement once in the picker, the default among them', () => {
    const values = OVERLAY_PLACEMENT_OPTIONS.map((option) => option.value);
    expect(values).toEqual(['top-center', 'left-center', 'right-center', 'bottom-center']);
    expect(values.every(isValidOverlayPlacement)).toBe(true);
    expect(OVERLAY_PLACEMENT_OPTIONS.map((option) => [option.label, option.shortLabel])).toEqual([
      ['Top center', 'Top'],
      ['Left center', 'Left'],
      ['Right center', 'Right'],
      ['Bottom center', 'Bottom'],
    ]);
    expect(isValidOverlayPlacement(DEFAULT_OVERLAY_PLACEMENT)).toBe(true);
  });
});
