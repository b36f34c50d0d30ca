// The idle view: a small pill that expands under the mouse, its context menu with the
// microphone chooser, and the polish and notes buttons.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { invoke } from '../shared/bridge';
import { listInputDevices, selectInputDevice, type InputDeviceInfo } from '../shared/recording';
import { useSettingsStore, type OverlayPlacement } from '../shared/settings';
import { hideDockForHour, menuAction } from './actions';
import { hotkeyText } from './hotkeyText';
import { syncOverlayBounds } from './layout';
import { PolishButton } from './PolishMenu';

type MenuRow = { label: string; run: () => void; hotkey: 'historyHotkey' | 'hideForHourHotkey' | 'pasteRecentHotkey' };

export const DOCK_MENU_ITEMS: readonly MenuRow[] = [
  { label: 'History', run: () => menuAction('open-history'), hotkey: 'historyHotkey' },
  { label: 'Hide for 1 hour', run: () => hideDockForHour(), hotkey: 'hideForHourHotkey' },
  { label: 'Paste Recent', run: () => menuAction('paste-recent'), hotkey: 'pasteRecentHotkey' },
];

type DeviceStatus = 'idle' | 'loading' | 'error';

export function currentMicrophoneName(devices: readonly InputDeviceInfo[]): string {
  return devices.find((d) => d.isSelected)?.name ?? devices.find((d) => d.isDefault)?.name ?? 'Default microphone';
}

function NotesIcon() {
  return (
    <svg viewBox="0 0 12 12" aria-hidden="true">
      <path d="M3 1.5h4.5L9.5 3.5v7H3z" stroke="currentColor" strokeWidth="1.2" fill="none" strokeLinejoin="round" />
      <path d="M4.5 6h3M4.5 8h3" stroke="currentColor" strokeWidth="1.1" strokeLinecap="round" />
    </svg>
  );
}

export function NotesButton({ onTooltipChange }: { onTooltipChange: () => void; placement: OverlayPlacement }) {
  const notesHotkey = useSettingsStore((s) => s.notesHotkey);
  const [hovered, setHovered] = useState(false);
  const label = `Open Notes (${hotkeyText(notesHotkey)})`;
  const hover = (next: boolean) => () => {
    setHovered(next);
    onTooltipChange();
  };
  return (
    <div className="dock-button-slot" onMouseEnter={hover(true)} onMouseLeave={hover(false)}>
      <button
        type="button"
        className="dock-button"
        aria-label={label}
        title={label}
        onClick={(event) => {
          event.stopPropagation();
          invoke('open_notes_window').catch((error: unknown) => console.error('Failed to open notes:', error));
        }}
      >
        <NotesIcon />
      </button>
      <span className={`beside-button notes-tooltip${hovered ? ' notes-tooltip-visible' : ''}`} data-overlay-measure="" aria-hidden="true">
        {label}
      </span>
    </div>
  );
}

function MicrophoneRows({
  devices,
  status,
  expanded,
  onToggle,
  onRefresh,
  onChoose,
}: {
  devices: InputDeviceInfo[];
  status: DeviceStatus;
  expanded: boolean;
  onToggle: () => void;
  onRefresh: () => void;
  onChoose: (name: string) => void;
}) {
  const loading = status === 'loading';
  return (
    <>
      <button type="button" role="menuitem" className="menu-row" aria-expanded={expanded} onClick={onToggle}>
        <span>Microphone</span>
        <span className="menu-value">{expanded ? 'Hide' : currentMicrophoneName(devices)}</span>
      </button>
      {expanded && (
        <div className="mic-list">
          <div className="mic-header">
            <span>Available microphones</span>
            <button type="button" onClick={onRefresh}>
              Refresh
            </button>
          </div>
          {loading && <div className="mic-note">Detecting microphones...</div>}
          {status === 'error' && <div className="mic-note">Unable to detect microphones.</div>}
          {!loading && devices.length === 0 && <div className="mic-note">No microphones detected.</div>}
          {!loading &&
            devices.map((device) => (
              <button type="button" role="menuitemradio" aria-checked={device.isSelected} key={device.id} className="menu-row" onClick={() => onChoose(device.name)}>
                <span className="mic-name" title={device.name}>
                  {device.name}
                </span>
                {device.isSelected && <span className="mic-selected">Selected</span>}
              </button>
            ))}
        </div>
      )}
    </>
  );
}

function ContextMenu() {
  const labels = {
    historyHotkey: useSettingsStore((s) => s.historyHotkey),
    hideForHourHotkey: useSettingsStore((s) => s.hideForHourHotkey),
    pasteRecentHotkey: useSettingsStore((s) => s.pasteRecentHotkey),
  };
  const [expanded, setExpanded] = useState(false);
  const [devices, setDevices] = useState<InputDeviceInfo[]>([]);
  const [status, setStatus] = useState<DeviceStatus>('idle');
  const alive = useRef(true);
  const panel = useRef<HTMLDivElement>(null);

  // The menu grows upward out of the content's box when the microphone list opens or fills, so
  // the content's own size does not change: the window follows the menu's.
  useEffect(() => {
    const element = panel.current;
    if (!element) return;
    const observer = new ResizeObserver(() => syncOverlayBounds());
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const load = useCallback(() => {
    setStatus('loading');
    listInputDevices().then(
      (list) => {
        if (!alive.current) return;
        setDevices(Array.isArray(list) ? list : []);
        setStatus('idle');
      },
      () => alive.current && setStatus('error'),
    );
  }, []);

  // On opening (the menu mounts), and again whenever the list is expanded or collapsed.
  useEffect(() => {
    alive.current = true;
    const timer = setTimeout(load, 0);
    return () => clearTimeout(timer);
  }, [expanded, load]);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const choose = (name: string) => {
    selectInputDevice(name).then(
      () => alive.current && setDevices((list) => list.map((d) => ({ ...d, isSelected: d.name === name }))),
      () => alive.current && setStatus('error'),
    );
  };

  return (
    <div
      ref={panel}
      className="menu-panel context-menu overlay-menu-pop"
      role="menu"
      aria-label="Dock menu"
      data-overlay-hit-region=""
      onMouseDown={(event) => event.stopPropagation()}
    >
      {DOCK_MENU_ITEMS.map((item) => (
        <button type="button" role="menuitem" key={item.label} className="menu-row" onClick={item.run}>
          <span>{item.label}</span>
          <span className="menu-shortcut">{hotkeyText(labels[item.hotkey])}</span>
        </button>
      ))}
      <MicrophoneRows devices={devices} status={status} expanded={expanded} onToggle={() => setExpanded((was) => !was)} onRefresh={load} onChoose={choose} />
    </div>
  );
}

export interface OverlayDockProps {
  menuOpen: boolean;
  setMenuOpen: (open: boolean) => void;
  isDockExpanded: boolean;
  displayHotkey: string;
  startDictation: () => void;
  syncOverlayBounds: () => void;
  // The polish button's menu has closed.
  onPolishMenuClosed: () => void;
  dockedHidden: boolean;
  onHideDock: () => void;
  polishMenuOpenToken: number;
  placement: OverlayPlacement;
  vertical: boolean;
}

export function OverlayDock(props: OverlayDockProps) {
  if (props.dockedHidden) return <div data-overlay-hit-region="" style={{ display: 'none' }} />;
  const expanded = props.isDockExpanded;
  const start = (event: ReactMouseEvent) => {
    event.stopPropagation();
    props.startDictation();
  };
  return (
    <>
      {props.menuOpen && <ContextMenu />}
      <div className={`dock-bar${props.vertical ? ' dock-vertical' : ''}${expanded ? ' dock-expanded' : ''}`} data-overlay-hit-region="">
        <button type="button" className="dock-target" aria-label="Dictation menu bar" onClick={start}>
          <span className="dock-pill">
            <span className="dock-label" aria-hidden={!expanded}>
              <span className="dock-face dock-face-first">
                Dictate <span className="dock-hotkey">{props.displayHotkey}</span>
              </span>
              <span className="dock-face dock-face-second">Tap to dictate</span>
            </span>
          </span>
        </button>
        <div className="dock-buttons">
          <PolishButton
            isDockExpanded={expanded}
            onMenuToggle={props.syncOverlayBounds}
            onMenuClosed={props.onPolishMenuClosed}
            openToken={props.polishMenuOpenToken} placement={props.placement} />
          <NotesButton onTooltipChange={props.syncOverlayBounds} placement={props.placement} />
        </div>
      </div>
    </>
  );
}
