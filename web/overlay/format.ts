// The numbers and texts the pills show, as plain functions of their inputs.
import type { TranscriptionProgress } from '../shared/recording';

// Base heights (CSS px) of the level meter's 10 bars and the processing wave's 12 bars.
export const LEVEL_BAR_HEIGHTS = [6, 9, 11, 13, 14, 12, 9, 12, 14, 13] as const;
export const PROCESSING_BAR_HEIGHTS = [5, 8, 12, 15, 16, 14, 14, 16, 15, 12, 8, 5] as const;

// The smallest scale of a meter bar, which it also shows before its first frame.
export const LEVEL_BAR_REST_SCALE = 0.24;

// Vertical scale of meter bar `index` at time `nowMs`: the middle bars follow the level most,
// and a small wobble keeps the bars moving in silence.
export function levelBarScale(audioLevel: number, index: number, nowMs: number): number {
  const weight = 1 - Math.abs(index - 4.5) / 5.5;
  const wobble = 0.16 * Math.sin(nowMs / 160 + 0.9 * index);
  const scale = audioLevel * (0.55 + 0.9 * weight) + wobble + 0.18;
  return Math.min(1, Math.max(LEVEL_BAR_REST_SCALE, scale));
}

// A bar's scale eases linearly toward its latest target, reaching a change in this time.
export const LEVEL_BAR_EASE_MS = 75;

// The scale a bar shows `elapsedMs` after it showed `shown`, heading for `target`: the meter's
// easing, done per frame instead of a CSS transition restarted on every frame.
export function easeLevelBar(shown: number, target: number, elapsedMs: number): number {
  return shown + (target - shown) * Math.min(1, Math.max(0, elapsedMs) / LEVEL_BAR_EASE_MS);
}

// The meter draws at most this often: each frame of the overlay's transparent window costs the
// page, the program and the X server far more than the drawing itself, and at this rate a bar
// still moves less than a pixel a frame with the wobble alone.
export const LEVEL_METER_FRAME_MS = 1000 / 30;

// A bar is drawn again only when its height has changed by at least this much (device pixels);
// a frame with no such change is skipped, as in silence while the bars rest at their floor.
export const LEVEL_BAR_REDRAW_PX = 0.25;

// Whether the bars at `scales` look different from the bars last drawn at `drawn`, at `ratio`
// device pixels per CSS pixel.
export function levelBarsChanged(drawn: readonly number[], scales: readonly number[], ratio: number): boolean {
  return LEVEL_BAR_HEIGHTS.some((height, index) => Math.abs(scales[index] - drawn[index]) * height * ratio >= LEVEL_BAR_REDRAW_PX);
}

export function formatAudioSize(bytes: number): string {
  if (bytes < 1_048_576) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

// The time a label counts from before its first refresh.
export function progressLabelStartTime(progress: TranscriptionProgress): number {
  return progress.updatedAt || progress.startedAt;
}

export function formatProgressLabel(progress: TranscriptionProgress, nowMs: number): string {
  const parts = [progress.message];
  const { phase, audioBytes, attempt, maxAttempts, retryInMs, startedAt, updatedAt } = progress;
  if (audioBytes != null && (phase === 'preparing' || phase === 'uploading')) parts.push(formatAudioSize(audioBytes));
  if (attempt != null && maxAttempts != null && phase !== 'retrying') parts.push(`attempt ${attempt}/${maxAttempts}`);
  if (phase === 'retrying' && retryInMs != null) {
    const reportedAt = updatedAt ?? startedAt;
    parts.push(`${Math.max(1, Math.ceil((reportedAt + retryInMs - nowMs) / 1000))}s`);
  }
  if (startedAt > 0) parts.push(`${Math.max(0, Math.floor((nowMs - startedAt) / 1000))}s`);
  return parts.join(' · ');
}
