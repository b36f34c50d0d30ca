// One pill for each view state other than idle.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { TranscriptionProgress } from '../shared/recording';
import { CANCELLED_VIEW_MS, ERROR_VIEW_MS, UPDATE_REQUIRED_VIEW_MS, UPDATE_TOAST_VIEW_MS } from './actions';
import { useOverlayStore } from './store';
import {
  LEVEL_BAR_HEIGHTS,
  LEVEL_BAR_REST_SCALE,
  LEVEL_METER_FRAME_MS,
  PROCESSING_BAR_HEIGHTS,
  easeLevelBar,
  formatProgressLabel,
  levelBarScale,
  levelBarsChanged,
  progressLabelStartTime,
} from './format';

const hitRegion = { 'data-overlay-hit-region': '' };
const measureOnly = { 'data-overlay-measure': '' };

// Controls act on the press and keep it from the views beneath.
function press(action: () => void) {
  return (event: ReactMouseEvent) => {
    event.stopPropagation();
    action();
  };
}

function CrossIcon() {
  return (
    <svg viewBox="0 0 10 10" aria-hidden="true">
      <path d="M2 2l6 6M8 2L2 8" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
    </svg>
  );
}

function CheckIcon() {
  return (
    <svg viewBox="0 0 10 10" aria-hidden="true">
      <path d="M1.8 5.2l2.2 2.2 4.2-4.6" stroke="currentColor" strokeWidth="1.6" fill="none" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function Countdown({ durationMs }: { durationMs: number }) {
  return <span className="countdown" style={{ animationDuration: `${durationMs}ms` }} />;
}

export function StartingPill({ cancelRec, vertical }: { cancelRec: () => void; vertical: boolean }) {
  const cancel = (
    <button type="button" className="round-button round-button-grey" aria-label="Cancel microphone startup" onClick={press(cancelRec)}>
      <CrossIcon />
    </button>
  );
  if (vertical) {
    return (
      <>
        <span className="bubble overlay-pop" {...measureOnly}>
          Starting…
        </span>
        <div className="pill pill-starting pill-vertical overlay-pop" {...hitRegion}>
          {cancel}
          <span className="spinner" />
        </div>
      </>
    );
  }
  return (
    <div className="pill pill-starting overlay-pop" {...hitRegion}>
      {cancel}
      <span className="spinner" />
      <span>Starting…</span>
    </div>
  );
}

// The bars are drawn from the store's latest level by the meter's own loop, so a level update
// costs no render, and on one canvas, so a frame costs no style or layout work either. Each bar
// is the 3 px wide capsule of its base height scaled vertically about its middle, 2 px apart, the
// row centred on the meter's 42 px (it reaches 3 px beyond it on each side). The easing is
// computed here: a CSS transition restarted on every frame makes the browser start, cancel and
// dispatch transition events for every bar on every frame. The loop asks for an animation frame
// only once a meter frame's time has passed, so the display link idles in between, and draws
// only when a bar's height changed visibly.
const BAR_WIDTH = 3;
const BAR_GAP = 2;
const METER_WIDTH = LEVEL_BAR_HEIGHTS.length * BAR_WIDTH + (LEVEL_BAR_HEIGHTS.length - 1) * BAR_GAP;
const METER_HEIGHT = 14;

function drawLevelBars(context: CanvasRenderingContext2D, scales: readonly number[]): void {
  context.clearRect(0, 0, METER_WIDTH, METER_HEIGHT);
  LEVEL_BAR_HEIGHTS.forEach((height, index) => {
    context.save();
    context.translate(index * (BAR_WIDTH + BAR_GAP) + BAR_WIDTH / 2, METER_HEIGHT / 2);
    context.scale(1, scales[index]);
    context.beginPath();
    context.roundRect(-BAR_WIDTH / 2, -height / 2, BAR_WIDTH, height, BAR_WIDTH / 2);
    context.fill();
    context.restore();
  });
}

function LevelMeter() {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    const context = element?.getContext('2d');
    if (!element || !context) return;
    const ratio = window.devicePixelRatio || 1;
    element.width = Math.round(METER_WIDTH * ratio);
    element.height = Math.round(METER_HEIGHT * ratio);
    context.scale(element.width / METER_WIDTH, element.height / METER_HEIGHT);
    context.fillStyle = '#f2f2f0';
    const shown: number[] = LEVEL_BAR_HEIGHTS.map(() => LEVEL_BAR_REST_SCALE);
    const drawn = [...shown];
    drawLevelBars(context, drawn);
    let last = performance.now();
    let frame = 0;
    let wait: ReturnType<typeof setTimeout> | undefined;
    const draw = (now: number) => {
      const level = useOverlayStore.getState().audioLevel;
      for (let index = 0; index < shown.length; index += 1)
        shown[index] = easeLevelBar(shown[index], levelBarScale(level, index, now), now - last);
      last = now;
      if (levelBarsChanged(drawn, shown, ratio)) {
        drawn.splice(0, drawn.length, ...shown);
        drawLevelBars(context, drawn);
      }
      wait = setTimeout(() => (frame = requestAnimationFrame(draw)), Math.max(0, LEVEL_METER_FRAME_MS - (performance.now() - now)));
    };
    frame = requestAnimationFrame(draw);
    return () => {
      clearTimeout(wait);
      cancelAnimationFrame(frame);
    };
  }, []);
  return <canvas ref={canvas} className="level-meter" width={METER_WIDTH} height={METER_HEIGHT} aria-hidden="true" />;
}

export function RecordingPill(props: { cancelRec: () => void; finishRec: () => void; vertical: boolean }) {
  return (
    <div
      className={`pill pill-recording overlay-pop${props.vertical ? ' pill-vertical' : ''}`}
      role="group"
      aria-label="Dictation active"
      {...hitRegion}
    >
      <button type="button" className="round-button round-button-grey" aria-label="Cancel dictation" onClick={press(props.cancelRec)}>
        <CrossIcon />
      </button>
      <LevelMeter />
      <button type="button" className="round-button round-button-white" aria-label="Finish dictation" onClick={press(props.finishRec)}>
        <CheckIcon />
      </button>
    </div>
  );
}

// The label's clock: the report's own time first, then the page's, every 250 ms while shown.
function useProgressClock(progress: TranscriptionProgress, running: boolean): number {
  const [now, setNow] = useState(() => progressLabelStartTime(progress));
  useEffect(() => {
    setNow(progressLabelStartTime(progress));
  }, [progress]);
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

export function ProcessingPill({ progress, showLabel, vertical }: { progress: TranscriptionProgress; showLabel: boolean; vertical: boolean }) {
  const now = useProgressClock(progress, showLabel);
  const label = formatProgressLabel(progress, now);
  return (
    <>
      {showLabel && (
        <span className="bubble progress-bubble" {...measureOnly}>
          {label}
        </span>
      )}
      <div
        className={`pill pill-processing overlay-pop${vertical ? ' pill-vertical' : ''}`}
        role="status"
        aria-label={label}
        {...hitRegion}
      >
        <span className="processing-wave" aria-hidden="true">
          {PROCESSING_BAR_HEIGHTS.map((height, index) => (
            <span key={index} className="wave-bar" style={{ height, animationDelay: `${70 * index}ms` }} />
          ))}
        </span>
      </div>
    </>
  );
}

export function TransformingPill({ transformName }: { transformName: string }) {
  return (
    <div className="pill pill-transforming overlay-pop" role="status" aria-label={`Using ${transformName}`} {...hitRegion}>
      <span className="transform-mark" aria-hidden="true">
        <span className="transform-ring" />
        <span className="transform-dot" />
      </span>
      <span className="pill-text">
        Using <span className="transform-name">{transformName}</span>
      </span>
    </div>
  );
}

export function ErrorPill({ transcriptionText, retryLastAudio }: { transcriptionText: string; retryLastAudio: () => void }) {
  return (
    <div className="pill pill-error overlay-pop" role="alert" aria-label="Transcription failed" {...hitRegion}>
      <span className="pill-text">{transcriptionText || 'Transcription failed'}</span>
      <button type="button" className="pill-action" onClick={press(retryLastAudio)}>
        Try again
      </button>
      <Countdown durationMs={ERROR_VIEW_MS} />
    </div>
  );
}

export function UpdatePill(props: {
  isUpdateRequired: boolean;
  isUpdateToast: boolean;
  updateTitle: string;
  updateMessage: string;
  transcriptionText: string;
  openUpdate: () => void;
}) {
  const required = props.isUpdateRequired;
  const fallback = required ? 'Please update Quillo to continue dictation.' : 'A newer version of Quillo is available.';
  const title = props.updateTitle || (required ? 'Update required' : 'Update available');
  return (
    <div
      className={`pill pill-update overlay-pop ${required ? 'pill-update-required' : 'pill-update-toast'}`}
      role="alert"
      aria-label={title}
      {...hitRegion}
    >
      <span className="pill-text">{props.updateMessage || props.transcriptionText || fallback}</span>
      <button type="button" className="pill-action" onClick={press(props.openUpdate)}>
        Update
      </button>
      <Countdown durationMs={required ? UPDATE_REQUIRED_VIEW_MS : UPDATE_TOAST_VIEW_MS} />
    </div>
  );
}

export function CancelledPill({ undoCancel }: { undoCancel: () => void }) {
  return (
    <div className="pill pill-cancelled overlay-pop" role="status" aria-label="Transcript cancelled" {...hitRegion}>
      <span>Transcript cancelled</span>
      <button type="button" className="pill-action" onClick={press(undoCancel)}>
        Undo
      </button>
      <Countdown durationMs={CANCELLED_VIEW_MS} />
    </div>
  );
}
