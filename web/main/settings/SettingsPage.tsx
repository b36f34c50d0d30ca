// The settings tab: five sections of rows over the store, the main window's switches and the
// remote policy. The main window hands in the switches and the actions that outlive the tab.
import { useEffect, useMemo } from 'react';
import { checkGeminiApiKey } from '../../shared/enhancement';
import { fetchGeminiCatalog, fetchGroqCatalog, useProviderModels } from '../../shared/models';
import { useRemoteControl } from '../../shared/remote-control';
import { OVERLAY_PLACEMENT_OPTIONS, applyAndBroadcast, maskedKeyLabel, useSettingsStore } from '../../shared/settings';
import type { OverlayPlacement } from '../../shared/settings/types';
import type { MainPreferenceSwitches } from '../preferences';
import { Choice, PageHeading, RefreshButton, Row, Section, SwitchRow, buttonClass, dangerButtonClass } from '../ui/controls';
import { KeyEditor } from './KeyEditor';
import { GROQ_KEY_PLACEHOLDER, messageWithoutKey, testAndSaveGeminiKey, testAndSaveGroqKey, type ReportKeyState } from './keyTests';
import { policySubtitle } from './maintenance';
import { AUDIO_LANGUAGE_OPTIONS, modelToAdopt, pickerOptions, refreshDisabled, speechModelSubtitle } from './modelPickers';
import type { SettingsUpdate, SettingsView } from './settingsView';

export interface SettingsPageProps extends MainPreferenceSwitches {
  settings: SettingsView;
  setSettings(update: SettingsUpdate): void;
  apiKey: string;
  handleResetApp(): void;
  handleToggleWordCount(): void;
  handleToggleDarkMode(): void;
  handleClearHistory(): void;
  onAnalyticsEnabledChange(enabled: boolean): void;
  // The system clipboard's text; tests hand in their own.
  readClipboard?: () => Promise<string>;
}

const readSystemClipboard = () => navigator.clipboard.readText();

const ANALYTICS_ON = 'Shared with Google Analytics to improve Quillo. Audio, transcripts, note content, and API keys are excluded.';
const ANALYTICS_OFF = 'Disabled. No product usage events are sent to Google Analytics.';

export function SettingsPage(props: SettingsPageProps) {
  const { settings, setSettings, apiKey } = props;
  const readClipboard = props.readClipboard ?? readSystemClipboard;
  const geminiApiKey = useSettingsStore((state) => state.geminiApiKey);
  const overlayPlacement = useSettingsStore((state) => state.overlayPlacement);
  const analyticsEnabled = useSettingsStore((state) => state.analyticsEnabled);
  const setOverlayPlacement = useSettingsStore((state) => state.setOverlayPlacement);
  const { evaluation, isRefreshing, lastCheckedAt, refreshNow } = useRemoteControl();
  const { groq, refreshGroq } = useProviderModels(apiKey, geminiApiKey);

  const speechModels = useMemo(() => pickerOptions(groq.catalog.transcriptionModels, settings.whisperModel, 'groq'), [groq.catalog, settings.whisperModel]);
  const adopted = modelToAdopt(groq, groq.catalog.transcriptionModels, settings.whisperModel);
  useEffect(() => {
    if (adopted !== null) setSettings((view) => ({ ...view, whisperModel: adopted }));
  }, [adopted, setSettings]);

  const testGroq = (text: string, report: ReportKeyState) =>
    testAndSaveGroqKey(
      text,
      {
        fetchGroqCatalog,
        currentSpeechModel: () => useSettingsStore.getState().model,
        save: (key, model) => setSettings((view) => ({ ...view, apiKey: key, whisperModel: model })),
      },
      report,
    );
  const testGemini = (text: string, report: ReportKeyState) =>
    testAndSaveGeminiKey(
      text,
      {
        fetchGeminiCatalog,
        checkGeminiApiKey,
        currentModel: () => useSettingsStore.getState().geminiEnhancementModel,
        save: (key, model) =>
          applyAndBroadcast(() => {
            const state = useSettingsStore.getState();
            state.setGeminiApiKey(key);
            state.setGeminiEnhancementModel(model);
          }),
      },
      report,
    );

  const dark = settings.themeMode === 'dark';
  return (
    <div className="mx-auto w-full max-w-[820px] px-6 pb-10 pt-6 max-[480px]:px-4">
      <PageHeading>System</PageHeading>

      <Section title="General">
        <SwitchRow title="Launch app at login" checked={props.launchAtLogin} onChange={props.setLaunchAtLogin} />
        <SwitchRow title="Show floating overlay at all times" checked={props.showOverlayBar} onChange={props.setShowOverlayBar} />
        <Row title="Overlay position" subtitle="Side positions switch the dictation controls to a vertical layout">
          <PlacementPicker value={overlayPlacement} onChange={setOverlayPlacement} />
        </Row>
        <SwitchRow title="Show app in dock" checked={props.showInDock} onChange={props.setShowInDock} />
        <SwitchRow title="Show badge in menu" checked={props.showBadgeInMenu} onChange={props.setShowBadgeInMenu} />
        <SwitchRow
          title="Share privacy-preserving usage analytics"
          subtitle={analyticsEnabled ? ANALYTICS_ON : ANALYTICS_OFF}
          checked={analyticsEnabled}
          onChange={props.onAnalyticsEnabledChange}
        />
        <SwitchRow title="Dark mode" subtitle={dark ? 'Enabled theme' : 'Disabled theme'} checked={dark} onChange={() => props.handleToggleDarkMode()} />
      </Section>

      <Section title="Dictation & AI">
        <Row
          title="Whisper model"
          subtitle={speechModelSubtitle(groq.status, speechModels.length)}
          subtitleTooltip={groq.error ? messageWithoutKey(groq.error, apiKey) : undefined}
        >
          <Choice
            label="Whisper model"
            value={settings.whisperModel}
            options={speechModels.map((option) => ({ value: option.model, label: option.label }))}
            onChange={(whisperModel) => setSettings((view) => ({ ...view, whisperModel }))}
          />
          <RefreshButton label="Refresh speech models from Groq" disabled={refreshDisabled(groq.status)} onClick={refreshGroq} />
        </Row>
        <Row title="Audio language" subtitle={settings.audioLanguage}>
          <Choice
            label="Audio language"
            value={settings.audioLanguage}
            options={AUDIO_LANGUAGE_OPTIONS.map((label) => ({ value: label, label }))}
            onChange={(audioLanguage) => setSettings((view) => ({ ...view, audioLanguage }))}
          />
        </Row>
        <SwitchRow title="Word count" subtitle={settings.showWordCount ? 'Shown in history column' : 'Hidden in history column'} checked={settings.showWordCount} onChange={() => props.handleToggleWordCount()} />
      </Section>

      <Section title="Sound & Notifications">
        <SwitchRow title="Dictation and notification sounds" checked={props.dictationSounds} onChange={props.setDictationSounds} />
        <SwitchRow title="Mute music while dictating" checked={props.muteMusic} onChange={props.setMuteMusic} />
        <SwitchRow title="Desktop notifications" checked={props.desktopNotifications} onChange={props.setDesktopNotifications} />
      </Section>

      <Section title="API Configuration">
        <KeyEditor
          title="Groq API Key"
          subtitle={maskedKeyLabel(apiKey)}
          placeholder={GROQ_KEY_PLACEHOLDER}
          provider="groq"
          initialText={apiKey}
          readClipboard={readClipboard}
          test={testGroq}
        />
        <KeyEditor
          title="Gemini API Key"
          subtitle={maskedKeyLabel(geminiApiKey)}
          placeholder="Gemini API key"
          provider="gemini"
          initialText={geminiApiKey}
          readClipboard={readClipboard}
          test={testGemini}
        />
      </Section>

      <Section title="Maintenance & Advanced">
        <Row title="Remote policy" subtitle={policySubtitle(evaluation, lastCheckedAt)}>
          <button type="button" className={buttonClass} disabled={isRefreshing} onClick={() => void refreshNow({ forceNetwork: true })}>
            {isRefreshing ? 'Checking' : 'Refresh'}
          </button>
        </Row>
        <Row title="Reset app" subtitle="Reset settings, API key, onboarding, and local preferences">
          <button type="button" className={buttonClass} onClick={props.handleResetApp}>
            Reset App
          </button>
        </Row>
        <Row title="Clear transcriptions" subtitle="Permanently delete all audio dictations history" danger>
          <button type="button" className={dangerButtonClass} onClick={props.handleClearHistory}>
            Delete All
          </button>
        </Row>
      </Section>
    </div>
  );
}

const PREVIEW_POSITION: Record<OverlayPlacement, string> = {
  'top-center': 'left-1/2 top-1 h-1.5 w-5 -translate-x-1/2',
  'bottom-center': 'left-1/2 bottom-1 h-1.5 w-5 -translate-x-1/2',
  'left-center': 'left-1 top-1/2 h-5 w-1.5 -translate-y-1/2',
  'right-center': 'right-1 top-1/2 h-5 w-1.5 -translate-y-1/2',
};

function PlacementPicker({ value, onChange }: { value: OverlayPlacement; onChange(value: OverlayPlacement): void }) {
  return (
    <div role="radiogroup" aria-label="Overlay position" className="flex gap-1.5">
      {OVERLAY_PLACEMENT_OPTIONS.map((option) => {
        const checked = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={checked}
            title={option.label}
            onClick={() => onChange(option.value)}
            className={`flex flex-col items-center gap-1 rounded-lg border px-2 py-1.5 text-xs font-semibold ${
              checked
                ? 'border-accent bg-accent-soft text-accent'
                : 'border-line text-muted'
            }`}
          >
            <span className="relative block h-7 w-10 rounded border border-line bg-surface">
              <span className={`absolute rounded-full bg-accent ${PREVIEW_POSITION[option.value]}`} />
            </span>
            {option.shortLabel}
          </button>
        );
      })}
    </div>
  );
}
