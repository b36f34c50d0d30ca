// One pill for each view state other than idle.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { TranscriptionProgress } from '../shared/recording';
import { CANCELLED_VIEW_MS, ERROR_VIEW_MS, UPDATE_REQUIRED_VIEW_MS, UPDATE_TOAST_VIEW_MS } from './actions';
import { useOverlayStore } from './store';
import {
  LEVEL_BAR_HEIGHTS,
  LEVEL_BAR_REST_SCALE,
  PROCESSING_BAR_HEIGHTS,
  easeLevelBar,
  formatProgressLabel,
  levelBarScale,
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

// The bars are scaled on every animation frame straight on their elements from the store's
// latest level, so a level update costs no render. The easing is computed here: a CSS transition
// restarted on every frame makes the browser start, cancel and dispatch transition events for
// every bar on every frame, which cost most of the page's time while recording.
function LevelMeter() {
  const bars = useRef<(HTMLSpanElement | null)[]>([]);
  useEffect(() => {
    const shown: number[] = LEVEL_BAR_HEIGHTS.map(() => LEVEL_BAR_REST_SCALE);
    let last = performance.now();
    let frame = 0;
    const draw = (now: number) => {
      const level = useOverlayStore.getState().audioLevel;
      bars.current.forEach((bar, index) => {
        shown[index] = easeLevelBar(shown[index], levelBarScale(level, index, now), now - last);
        if (bar) bar.style.transform = `scaleY(${shown[index]})`;
      });
      last = now;
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <span className="level-meter" aria-hidden="true">
      {LEVEL_BAR_HEIGHTS.map((height, index) => (
        <span
          key={index}
          className="level-bar"
          style={{ height }}
          ref={(element) => {
            bars.current[index] = element;
          }}
        />
      ))}
    </span>
  );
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
