// The first-run flow: step 1 takes and checks the speech key and asks for analytics consent,
// step 2 shows the dictation shortcut and a test area. The main window holds the state that
// outlives the flow and hands it in; the flow keeps only its own passing state.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useCloseOnEscape, useFocusTrap } from '../../shared/escape';
import { captureHotkey } from '../../shared/hotkeys';
import type { HotkeyConfig } from '../../shared/hotkeys';
import { PRODUCT_LINKS, openExternalOnClick } from '../../shared/links';
import { extractGroqKey } from '../../shared/settings';
import { checkGroqApiKey } from '../../shared/transcription';
import { GROQ_KEY_PLACEHOLDER } from '../settings/keyTests';
import { SecretInput, buttonClass, fieldClass, primaryButtonClass } from '../ui/controls';
import {
  MICROPHONE_DEFAULT_MESSAGE,
  isSuccessMessage,
  microphoneCardTitle,
  runKeyCheck,
  testAreaPlaceholder,
  type KeyCheckPurpose,
  type MicPermission,
} from './onboardingSteps';
import { ONBOARDING_VIDEO_WATCH_URL, onboardingVideoEmbedUrl } from './videoLinks';

export interface OnboardingFlowProps {
  onboardingStep: 1 | 2;
  setOnboardingStep(step: 1 | 2): void;
  apiKey: string;
  handleApiKeyChange(value: string): void;
  apiKeyInfoVisible: boolean;
  setApiKeyInfoVisible(visible: boolean): void;
  testText: string;
  setTestText(text: string): void;
  isRecording: boolean;
  isTranscribing: boolean;
  micPermission: MicPermission;
  micPermissionMessage: string;
  hotkey: HotkeyConfig;
  handleHotkeyChange(hotkey: HotkeyConfig): void;
  // The native side's refusal of the last toggle shortcut change, while it is the latest word.
  hotkeyRefusal?: string | null;
  analyticsEnabled: boolean;
  onAnalyticsEnabledChange(enabled: boolean): void;
  handleClipboardPaste(): void;
  handleStartOnboardingNext(): void;
  handleFinishOnboarding(): void;
  handleRequestMicPermission(): void;
  versionName: string;
  // The key check; tests hand in their own.
  checkKey?: (key: string) => Promise<boolean>;
}

const KEY_INFO = 'Quillo stores your token locally. Only the first token is parsed if you paste a larger code block.';
const ANALYTICS_CONSENT =
  'Share limited usage analytics with Google Analytics to help improve Quillo. Audio, transcripts, note content, and API keys are never collected.';

export function OnboardingFlow(props: OnboardingFlowProps) {
  const { onboardingStep: step, apiKey, micPermission } = props;
  const [validating, setValidating] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [capturing, setCapturing] = useState(false);
  const [videoOpen, setVideoOpen] = useState(false);
  const checking = useRef(false);
  const keyBlank = apiKey.trim() === '';

  // Step 2 asks for the microphone by itself only while nothing is known yet.
  const askedWhileUnknown = useRef(false);
  useEffect(() => {
    if (micPermission !== 'unknown') askedWhileUnknown.current = false;
    if (step !== 2 || micPermission !== 'unknown' || askedWhileUnknown.current) return;
    askedWhileUnknown.current = true;
    props.handleRequestMicPermission();
  });

  const check = (purpose: KeyCheckPurpose) => {
    if (checking.current) return;
    checking.current = true;
    void runKeyCheck(purpose, {
      apiKey: () => apiKey,
      writeKey: props.handleApiKeyChange,
      checkGroqApiKey: props.checkKey ?? checkGroqApiKey,
      setValidating,
      setMessage,
      startNext: props.handleStartOnboardingNext,
    }).finally(() => {
      checking.current = false;
    });
  };

  const onShortcutKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!capturing) return;
    event.preventDefault();
    event.stopPropagation();
    const hotkey = captureHotkey(event, { allowSingleKey: false });
    if (!hotkey) return;
    props.handleHotkeyChange(hotkey);
    setCapturing(false);
  };

  return (
    <div className="flex h-full min-h-0 bg-surface font-sans text-ink">
      <VisualPanel />
      <main className="flex min-w-0 flex-1 flex-col overflow-y-auto px-8 py-6">
        <header className="mb-5 flex items-center gap-2">
          {step === 2 && (
            <button type="button" className={buttonClass} title="Go Back" aria-label="Go Back" onClick={() => props.setOnboardingStep(1)}>
              ←
            </button>
          )}
          <span className="rounded-full bg-accent-soft px-3 py-1 text-xs font-semibold text-accent">Step {step} of 2</span>
          <span className="flex-1" />
          <button type="button" className={buttonClass} title="Watch onboarding video" onClick={() => setVideoOpen(true)}>
            Watch Video
          </button>
        </header>

        {step === 1 ? (
          <section aria-label="Step 1" className="flex flex-col gap-3">
            <h1 className="text-2xl font-semibold">Personalize your Quillo</h1>
            <div className="flex flex-wrap items-center justify-between gap-2">
              <label htmlFor="onboarding-api-key" className="text-sm font-semibold">
                Groq API Key
              </label>
              <div className="flex gap-1.5">
                <button type="button" className={buttonClass} onClick={props.handleClipboardPaste}>
                  Paste Key
                </button>
                <button type="button" className={buttonClass} disabled={keyBlank || validating} onClick={() => check('test')}>
                  {validating ? 'Testing' : 'Test Key'}
                </button>
                <button
                  type="button"
                  className={buttonClass}
                  title="What is this?"
                  aria-label="What is this?"
                  aria-expanded={props.apiKeyInfoVisible}
                  onClick={() => props.setApiKeyInfoVisible(!props.apiKeyInfoVisible)}
                >
                  ?
                </button>
              </div>
            </div>
            {props.apiKeyInfoVisible && <p className="rounded-lg bg-code px-3 py-2 text-xs text-muted">{KEY_INFO}</p>}
            <SecretInput
              id="onboarding-api-key"
              placeholder={GROQ_KEY_PLACEHOLDER}
              value={apiKey}
              onChange={props.handleApiKeyChange}
              onBlur={(text) => props.handleApiKeyChange(extractGroqKey(text))}
            />
            <a className="text-sm font-semibold text-accent" href={PRODUCT_LINKS.keyConsole} target="_blank" rel="noreferrer" onClick={openExternalOnClick(PRODUCT_LINKS.keyConsole)}>
              Create Free Groq Key ↗
            </a>
            <p className="text-xs text-muted">Groq&apos;s Whisper API is fast, free, and requires no subscription.</p>
            {!keyBlank && <p className="text-xs text-muted">Click to tab to test wise detection.</p>}
            <label className="flex items-start gap-2 text-xs text-muted">
              <input type="checkbox" className="mt-0.5" checked={props.analyticsEnabled} onChange={(event) => props.onAnalyticsEnabledChange(event.target.checked)} />
              <span>{ANALYTICS_CONSENT}</span>
            </label>
            {message !== null && (
              <p role="status" data-status={isSuccessMessage(message) ? 'valid' : 'invalid'} className={`text-sm ${isSuccessMessage(message) ? 'text-success' : 'text-danger'}`}>
                {message}
              </p>
            )}
            <button type="button" className={`${primaryButtonClass} self-start px-5 py-2`} disabled={keyBlank || validating} onClick={() => check('next')}>
              {validating ? 'Validating...' : 'Next Step →'}
            </button>
          </section>
        ) : (
          <section aria-label="Step 2" className="flex flex-col gap-3">
            <div className="rounded-2xl border border-line bg-panel p-4">
              <div className="text-sm font-semibold">Dictation hotkey</div>
              <p className="mt-1 text-xs text-muted">Press {props.hotkey.label} to start recording. Press it again to transcribe.</p>
              <button
                type="button"
                aria-label="Change dictation hotkey"
                className={`${buttonClass} mt-2 font-mono`}
                onClick={() => setCapturing(true)}
                onBlur={() => setCapturing(false)}
                onKeyDown={onShortcutKey}
              >
                {capturing ? 'Press keys' : props.hotkey.label} ✎
              </button>
              {props.hotkeyRefusal && (
                <p role="alert" className="mt-1.5 text-xs text-danger">
                  {props.hotkeyRefusal}
                </p>
              )}
            </div>
            <textarea
              aria-label="Test area"
              className={`${fieldClass} min-h-28`}
              value={props.testText}
              readOnly={props.isRecording || props.isTranscribing}
              placeholder={testAreaPlaceholder(props.isRecording, props.isTranscribing)}
              onChange={(event) => props.setTestText(event.target.value)}
            />
            <button
              type="button"
              className={`${primaryButtonClass} self-start px-5 py-2`}
              disabled={props.testText.trim() === ''}
              onClick={props.handleFinishOnboarding}
            >
              ✓ Finish Configuration
            </button>
          </section>
        )}

        <MicrophoneCard permission={micPermission} message={props.micPermissionMessage} onAllow={props.handleRequestMicPermission} />
        <footer className="mt-4 text-xs text-muted">Quillo Desktop App v{props.versionName}</footer>
      </main>
      {videoOpen && <VideoWindow onClose={() => setVideoOpen(false)} />}
    </div>
  );
}

function MicrophoneCard({ permission, message, onAllow }: { permission: MicPermission; message: string; onAllow(): void }) {
  const tone = permission === 'granted' ? 'border-success' : permission === 'denied' ? 'border-danger' : 'border-line';
  return (
    <div role="group" aria-label="Microphone" data-permission={permission} className={`mt-5 flex items-center gap-3 rounded-2xl border bg-panel p-4 ${tone}`}>
      <div className="min-w-0 flex-1">
        <div className="text-sm font-semibold">{microphoneCardTitle(permission)}</div>
        <p className="mt-0.5 text-xs text-muted">{message || MICROPHONE_DEFAULT_MESSAGE}</p>
      </div>
      {permission !== 'granted' && (
        <button type="button" className={buttonClass} disabled={permission === 'checking'} onClick={onAllow}>
          {permission === 'checking' ? 'Checking' : 'Allow mic'}
        </button>
      )}
    </div>
  );
}

function VideoPlayer({ autoplay }: { autoplay: boolean }) {
  return (
    <iframe
      className="aspect-video w-full rounded-xl border-0"
      src={onboardingVideoEmbedUrl(autoplay)}
      title="Quillo Onboarding Video"
      allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture"
      referrerPolicy="strict-origin-when-cross-origin"
      allowFullScreen
    />
  );
}

function VisualPanel() {
  return (
    <aside aria-hidden="false" className="relative hidden w-[44%] max-w-md shrink-0 flex-col justify-between overflow-hidden bg-sidebar p-6 md:flex">
      <div className="flex flex-wrap gap-2 text-xs font-semibold text-accent">
        <span className="rounded-full bg-panel px-3 py-1 shadow-sm">✦ 99.4% Accuracy</span>
        <span className="rounded-full bg-panel px-3 py-1 shadow-sm">✦ Whisper Large v3</span>
        <span className="rounded-full bg-panel px-3 py-1 shadow-sm">✦ Instant Dictation</span>
      </div>
      <div className="my-4">
        <VideoPlayer autoplay={false} />
        <a className="mt-2 inline-block text-xs font-semibold text-accent" href={ONBOARDING_VIDEO_WATCH_URL} target="_blank" rel="noreferrer" onClick={openExternalOnClick(ONBOARDING_VIDEO_WATCH_URL)}>
          Open video
        </a>
      </div>
      <div className="flex items-center gap-3">
        <img src="/favicon.svg" alt="" className="size-9" />
        <div>
          <div className="font-display text-2xl italic">Quillo</div>
          <div className="text-xs text-muted">Elegant voice dictation companion for desktop.</div>
        </div>
      </div>
    </aside>
  );
}

function VideoWindow({ onClose }: { onClose(): void }) {
  const closeButton = useRef<HTMLButtonElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  useCloseOnEscape(true, onClose);
  useFocusTrap(dialog, true);
  useEffect(() => closeButton.current?.focus(), []);
  return (
    <div ref={dialog} role="dialog" aria-modal="true" aria-label="Onboarding video" className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6" onClick={onClose}>
      <div className="w-full max-w-2xl rounded-2xl bg-panel p-4" onClick={(event) => event.stopPropagation()}>
        <div className="mb-2 flex justify-end">
          <button ref={closeButton} type="button" className={buttonClass} aria-label="Close video" title="Close video" onClick={onClose}>
            ✕
          </button>
        </div>
        <VideoPlayer autoplay />
        <a className="mt-2 inline-block text-xs font-semibold text-accent" href={ONBOARDING_VIDEO_WATCH_URL} target="_blank" rel="noreferrer" onClick={openExternalOnClick(ONBOARDING_VIDEO_WATCH_URL)}>
          Open video in browser
        </a>
      </div>
    </div>
  );
}
