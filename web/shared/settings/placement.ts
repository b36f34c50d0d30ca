// Where the overlay sits on the monitor's work area.
import type { OverlayPlacement } from './types';

export const OVERLAY_PLACEMENTS: readonly OverlayPlacement[] = ['bottom-center', 'top-center', 'left-center', 'right-center'];

export const DEFAULT_OVERLAY_PLACEMENT: OverlayPlacement = 'bottom-center';

export interface OverlayPlacementOption {
  value: OverlayPlacement;
  label: string;
  shortLabel: string;
}

// The settings page's picker, in display order.
export const OVERLAY_PLACEMENT_OPTIONS: readonly OverlayPlacementOption[] = [
  { value: 'top-center', label: 'Top center', shortLabel: 'Top' },
  { value: 'left-center', label: 'Left center', shortLabel: 'Left' },
  { value: 'right-center', label: 'Right center', shortLabel: 'Right' },
  { value: 'bottom-center', label: 'Bottom center', shortLabel: 'Bottom' },
];

export function isValidOverlayPlacement(value: unknown): value is OverlayPlacement {
  return typeof value === 'string' && (OVERLAY_PLACEMENTS as readonly string[]).includes(value);
}

// The overlay lays its controls out vertically at the sides.
export function isVerticalPlacement(value: unknown): boolean {
  return value === 'left-center' || value === 'right-center';
}
