// The shortcuts tab: the seven configurable global shortcuts, each captured through the shared
// picker, and the notes window's three fixed keys. A shortcut the native side refused carries
// the native sentence under its row.
import { useEffect, useRef, useState } from 'react';
import { hotkeySettingOfPicker, primaryModifierLabel, startKeyCapture, type HotkeyCapture, type HotkeyPickerId } from '../../shared/hotkeys';
import type { HotkeyConfig, HotkeySetting } from '../../shared/hotkeys/types';
import { AlertIcon, PencilIcon } from '../shell/icons';

export interface ShortcutsPageProps {
  dictationHotkey: HotkeyConfig;
  holdRecordHotkey: HotkeyConfig;
  notesHotkey: HotkeyConfig;
  historyHotkey: HotkeyConfig;
  polishHotkey: HotkeyConfig;
  pasteRecentHotkey: HotkeyConfig;
  hideForHourHotkey: HotkeyConfig;
  onDictationHotkeyChange(hotkey: HotkeyConfig): void;
  onHoldRecordHotkeyChange(hotkey: HotkeyConfig): void;
  onNotesHotkeyChange(hotkey: HotkeyConfig): void;
  onHistoryHotkeyChange(hotkey: HotkeyConfig): void;
  onPolishHotkeyChange(hotkey: HotkeyConfig): void;
  onPasteRecentHotkeyChange(hotkey: HotkeyConfig): void;
  onHideForHourHotkeyChange(hotkey: HotkeyConfig): void;
  // The native side's sentence for each shortcut it refused last.
  shortcutRefusals: Partial<Record<HotkeySetting, string>>;
}

type ValueProp = 'dictationHotkey' | 'holdRecordHotkey' | 'notesHotkey' | 'historyHotkey' | 'polishHotkey' | 'pasteRecentHotkey' | 'hideForHourHotkey';

interface ShortcutRow {
  id: HotkeyPickerId;
  title: string;
  subtitle: string;
  value: ValueProp;
  onChange: keyof ShortcutsPageProps & `on${string}Change`;
}

const SECTIONS: { title: string; rows: ShortcutRow[] }[] = [
  {
    title: 'Dictation',
    rows: [
      { id: 'dictation', title: 'Dictation toggle', subtitle: 'Start/stop dictation with a toggle shortcut', value: 'dictationHotkey', onChange: 'onDictationHotkeyChange' },
      { id: 'hold-record', title: 'Hold to record', subtitle: 'Hold the shortcut to record, release to stop and transcribe', value: 'holdRecordHotkey', onChange: 'onHoldRecordHotkeyChange' },
    ],
  },
  {
    title: 'Overlay actions',
    rows: [
      { id: 'history', title: 'Open history', subtitle: 'Focus the main app and show transcription history', value: 'historyHotkey', onChange: 'onHistoryHotkeyChange' },
      { id: 'polish', title: 'Open polish menu', subtitle: 'Open enhancement choices while the overlay is visible or recording', value: 'polishHotkey', onChange: 'onPolishHotkeyChange' },
      { id: 'paste-recent', title: 'Paste recent transcription', subtitle: 'Paste the latest successful transcription into the active app', value: 'pasteRecentHotkey', onChange: 'onPasteRecentHotkeyChange' },
      { id: 'hide-for-hour', title: 'Hide overlay for an hour', subtitle: 'Temporarily hide the dock without stopping recording shortcuts', value: 'hideForHourHotkey', onChange: 'onHideForHourHotkeyChange' },
    ],
  },
  {
    title: 'Notes',
    rows: [{ id: 'notes', title: 'Open / close notes', subtitle: 'Open and close the Quillo Notes window', value: 'notesHotkey', onChange: 'onNotesHotkeyChange' }],
  },
];

function KeyCap({ children }: { children: string }) {
  return <span className="rounded-lg border border-line bg-code px-2.5 py-1 font-semibold text-sm text-ink">{children}</span>;
}

function RowText({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div className="min-w-0 flex-1">
      <div className="font-semibold text-[15px] text-ink">{title}</div>
      <div className="mt-0.5 text-sm text-muted">{subtitle}</div>
    </div>
  );
}

export function ShortcutsPage(props: ShortcutsPageProps) {
  const [capturing, setCapturing] = useState<HotkeyPickerId | null>(null);
  const capture = useRef<HotkeyCapture | null>(null);

  const endCapture = () => {
    capture.current?.stop();
    capture.current = null;
    setCapturing(null);
  };
  // Leaving the tab ends a capture.
  useEffect(() => () => capture.current?.stop(), []);

  const beginCapture = (row: ShortcutRow) => {
    capture.current?.stop();
    setCapturing(row.id);
    capture.current = startKeyCapture(hotkeySettingOfPicker(row.id).allowSingleKey, (record) => {
      capture.current = null;
      setCapturing(null);
      props[row.onChange](record);
    });
  };

  const modifier = primaryModifierLabel();
  const fixedRows: [string, string, string, string][] = [
    ['New note', 'Create a new top-level note while Quillo Notes is open', `${modifier} + N`, 'Ctrl N shortcut'],
    ['Previous note', 'Switch to the note above in the notes list', `${modifier} + ↑`, 'Ctrl Up shortcut'],
    ['Next note', 'Switch to the note below in the notes list', `${modifier} + ↓`, 'Ctrl Down shortcut'],
  ];

  return (
    <div className="mx-auto w-full max-w-[820px] px-6 pb-10 pt-6 max-[480px]:px-4">
      <h1 className="font-display italic text-3xl text-ink">Shortcuts</h1>
      {SECTIONS.map((section) => (
        <section key={section.title} className="mt-7" aria-label={section.title}>
          <h2 className="mb-2 px-1 text-xs font-semibold uppercase tracking-wider text-muted">{section.title}</h2>
          <div className="rounded-2xl border border-line bg-panel">
            {section.rows.map((row) => {
              const hotkey = props[row.value];
              const refusal = props.shortcutRefusals[hotkeySettingOfPicker(row.id).setting];
              const isCapturing = capturing === row.id;
              return (
                <div key={row.id} className="border-b border-line px-5 py-4 last:border-b-0" data-shortcut-row={row.id}>
                  <div className="flex items-center gap-4">
                    <RowText title={row.title} subtitle={row.subtitle} />
                    <button
                      type="button"
                      aria-label={`${row.title} shortcut`}
                      aria-pressed={isCapturing}
                      data-capturing={isCapturing ? 'true' : undefined}
                      onClick={() => beginCapture(row)}
                      onBlur={() => isCapturing && endCapture()}
                      className={`flex shrink-0 items-center gap-2 rounded-lg border px-3 py-1.5 text-sm font-semibold ${
                        isCapturing ? 'border-accent bg-accent-soft text-accent' : 'border-line bg-code text-ink hover:border-accent'
                      }`}
                    >
                      {isCapturing ? 'Press keys' : hotkey.label}
                      <PencilIcon size={14} className="text-muted" />
                    </button>
                  </div>
                  {refusal ? (
                    <p role="alert" className="mt-2 flex items-center gap-1.5 text-sm text-danger">
                      <AlertIcon size={15} />
                      {refusal}
                    </p>
                  ) : null}
                </div>
              );
            })}
            {section.title === 'Notes'
              ? fixedRows.map(([title, subtitle, keys, label]) => (
                  <div key={title} className="flex items-center gap-4 border-t border-line px-5 py-4">
                    <RowText title={title} subtitle={subtitle} />
                    <span aria-label={label} role="img">
                      <KeyCap>{keys}</KeyCap>
                    </span>
                  </div>
                ))
              : null}
          </div>
        </section>
      ))}
    </div>
  );
}
