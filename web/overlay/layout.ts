// Sizes the overlay window to what the page shows and tells the native side which parts of it
// take the mouse; everywhere else the window lets clicks through.
import { invoke } from '../shared/bridge';
import { useSettingsStore } from '../shared/settings';

export const HIT_REGION_ATTRIBUTE = 'data-overlay-hit-region';
export const MEASURE_ATTRIBUTE = 'data-overlay-measure';
// The frame's padding on each side of the content, CSS px.
export const FRAME_PADDING = 18;
// Regions reach this far beyond their element, CSS px, and share one corner radius.
const REGION_GROWTH = 6;
const REGION_RADIUS = 18;

export interface OverlayHitRegion {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

let container: HTMLElement | null = null;
let lastLayoutKey: string | null = null;

// The content container the frame aligns; null while it is not rendered.
export function setOverlayContainer(element: HTMLElement | null): void {
  container = element;
}

export function forgetOverlayLayout(): void {
  lastLayoutKey = null;
}

function markedElements(selector: string): Element[] {
  return Array.from(document.querySelectorAll(selector));
}

// Boxes of elements that are not displayed are empty ones at the page's top-left corner, and
// count as that point.
function measureContent(root: HTMLElement): { width: number; height: number } {
  let { left, top, right, bottom } = root.getBoundingClientRect();
  for (const element of markedElements(`[${HIT_REGION_ATTRIBUTE}], [${MEASURE_ATTRIBUTE}]`)) {
    const box = element.getBoundingClientRect();
    left = Math.min(left, box.left);
    top = Math.min(top, box.top);
    right = Math.max(right, box.right);
    bottom = Math.max(bottom, box.bottom);
  }
  return {
    width: Math.ceil(right - left + 2 * FRAME_PADDING),
    height: Math.ceil(bottom - top + 2 * FRAME_PADDING),
  };
}

export function syncOverlayBounds(): void {
  const root = container;
  if (!root) return;
  const { width, height } = measureContent(root);
  const placement = useSettingsStore.getState().overlayPlacement;
  const key = `${placement}:${width}x${height}`;
  if (key === lastLayoutKey) {
    scheduleHitRegionSync();
    return;
  }
  lastLayoutKey = key;
  invoke('set_overlay_layout', { width, height, placement }).then(
    () => scheduleHitRegionSync(),
    () => {
      // The window may be being re-created: the next trigger sends the layout again.
      if (lastLayoutKey === key) lastLayoutKey = null;
      scheduleHitRegionSync();
    },
  );
}

// Math.round rounds halves toward +∞ (−7.5 → −7), which is the rounding the regions use.
export function hitRegionFor(box: DOMRect, ratio: number): OverlayHitRegion {
  return {
    x: Math.round((box.left - REGION_GROWTH) * ratio),
    y: Math.round((box.top - REGION_GROWTH) * ratio),
    width: Math.round((box.width + 2 * REGION_GROWTH) * ratio),
    height: Math.round((box.height + 2 * REGION_GROWTH) * ratio),
    radius: Math.round(REGION_RADIUS * ratio),
  };
}

export function sendOverlayHitRegions(): void {
  const ratio = window.devicePixelRatio || 1;
  const regions = markedElements(`[${HIT_REGION_ATTRIBUTE}]`).map((element) =>
    hitRegionFor(element.getBoundingClientRect(), ratio),
  );
  invoke('set_overlay_hit_regions', { regions }).catch(() => {
    // The next trigger sends them again.
  });
}

// Twice, one frame apart: the second catches boxes that settled only after the first frame.
export function scheduleHitRegionSync(): void {
  requestAnimationFrame(() => {
    sendOverlayHitRegions();
    requestAnimationFrame(() => sendOverlayHitRegions());
  });
}
