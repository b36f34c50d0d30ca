import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QuilloIpc } from '../shared/bridge/ipc';
import { useSettingsStore } from '../shared/settings';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../shared/testing/fakeBridge';
import {
  CANCELLED_VIEW_MS,
  ERROR_VIEW_MS,
  HIDE_FOR_HOUR_MS,
  UPDATE_REQUIRED_VIEW_MS,
  UPDATE_TOAST_VIEW_MS,
  hideDockForHour,
  watchOverlayTimers,
} from './actions';
import { subscribeOverlayEventsToStores } from './events';
import { OverlayApp } from './OverlayApp';
import { INITIAL_OVERLAY_STATE, useOverlayStore, type OverlayViewState } from './store';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out; the layout has its own tests in a real browser.
class NoResizeObserver {
  observe() {}
  disconnect() {}
  unobserve() {}
}
globalThis.ResizeObserver ??= NoResizeObserver as unknown as typeof ResizeObserver;

const STATES: OverlayViewState[] = ['idle', 'starting', 'recording', 'processing', 'transforming', 'error', 'cancelled', 'update-required', 'update-toast'];
const initialSettings = useSettingsStore.getState();

let bridge: FakeBridge;
let stops: (() => void)[] = [];

// jsdom does no hit testing: the pointer is over the element its last mouse event was on (or
// entered), until it leaves the page.
let underPointer: Element | null = null;
function trackPointer(event: Event): void {
  underPointer = event.type === 'mouseout' ? ((event as MouseEvent).relatedTarget as Element | null) : (event.target as Element);
}
const POINTER_EVENTS = ['mouseover', 'mousedown', 'mouseout'];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  bridge = installFakeBridge();
  bridge.commands.show_overlay = () => null;
  bridge.commands.set_overlay_layout = () => null;
  bridge.commands.set_overlay_hit_regions = () => null;
  useOverlayStore.setState(INITIAL_OVERLAY_STATE);
  underPointer = null;
  document.elementFromPoint = () => underPointer;
  for (const type of POINTER_EVENTS) document.addEventListener(type, trackPointer, true);
});

afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  for (const type of POINTER_EVENTS) document.removeEventListener(type, trackPointer, true);
  useSettingsStore.setState(initialSettings, true);
  removeFakeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const actions = () => bridge.emitted.filter((e) => e.event === 'overlay:action').map((e) => (e.payload as { action: string }).action);
const overlay = () => useOverlayStore.getState();
const send = async (event: string, payload: unknown = null) => {
  await act(() => bridge.emittedVia(event, payload));
  await flush();
};

async function subscribed(): Promise<void> {
  stops.push(subscribeOverlayEventsToStores());
  await flush();
}

describe('reactions to events', () => {
  // state → [state after the toggle, actions sent]
  const TOGGLE: Record<OverlayViewState, [OverlayViewState, string[]]> = {
    idle: ['starting', ['start']],
    starting: ['cancelled', ['cancel']],
    recording: ['recording', ['stop']],
    processing: ['processing', []],
    transforming: ['transforming', []],
    error: ['starting', ['start']],
    cancelled: ['starting', ['start']],
    'update-required': ['starting', ['start']],
    'update-toast': ['starting', ['start']],
  };

  it.each(STATES)('toggle while %s', async (state) => {
    await subscribed();
    useOverlayStore.setState({ state, menuOpen: true, transcriptionText: 'old text' });
    await send('overlay:toggle');
    const [next, sent] = TOGGLE[state];
    expect(overlay().state).toBe(next);
    expect(actions()).toEqual(sent);
    const shown = bridge.invoked.some((call) => call.command === 'show_overlay');
    expect(shown).toBe(sent[0] === 'start');
    if (next === 'starting') expect(overlay()).toMatchObject({ transcriptionText: '', menuOpen: false });
  });

  it.each(STATES.filter((s) => TOGGLE[s][1][0] === 'start'))('toggle while %s when show_overlay fails starts nothing', async (state) => {
    bridge.commands.show_overlay = () => {
      throw 'Overlay window is not available';
    };
    await subscribed();
    useOverlayStore.setState({ state, transcriptionText: 'kept' });
    await send('overlay:toggle');
    expect(overlay()).toMatchObject({ state, transcriptionText: 'kept' });
    expect(actions()).toEqual([]);
  });

  it.each(STATES)('cancel while %s', async (state) => {
    await subscribed();
    useOverlayStore.setState({ state, menuOpen: true });
    await send('overlay:cancel');
    expect(overlay()).toMatchObject({ state: 'cancelled', menuOpen: false });
    expect(actions()).toEqual(['cancel']);
  });

  it('takes the state, progress, level, transform and error as they come', async () => {
    await subscribed();
    await send('overlay:state', { state: 'recording' });
    await send('overlay:level', { level: 0.42 });
    expect(overlay()).toMatchObject({ state: 'recording', audioLevel: 0.42 });
    const progress = { phase: 'uploading', message: 'Uploading', attempt: 1, maxAttempts: 2, startedAt: 5, updatedAt: 6, audioBytes: 7 };
    await send('overlay:progress', progress);
    expect(overlay().transcriptionProgress).toEqual(progress);
    useOverlayStore.setState({ menuOpen: true });
    await send('overlay:transforming', { transformName: 'Formal' });
    expect(overlay()).toMatchObject({ state: 'transforming', transformName: 'Formal', menuOpen: false });
    await send('overlay:error', { message: 'Invalid API key' });
    expect(overlay()).toMatchObject({ state: 'error', transcriptionText: 'Invalid API key' });
    expect(actions()).toEqual([]);
  });

  it.each([
    ['overlay:update-required', 'update-required', 'Update Required', 'Please update Quillo to continue dictation.'],
    ['overlay:update-toast', 'update-toast', 'Update Available', 'A newer version of Quillo is available.'],
  ])('%s with nulls takes the default texts', async (event, state, title, message) => {
    await subscribed();
    useOverlayStore.setState({ menuOpen: true });
    await send(event, { title: null, message: null, storeUrl: null });
    expect(overlay()).toMatchObject({ state, updateTitle: title, updateMessage: message, transcriptionText: message, menuOpen: false });
  });

  it('an update notice keeps its own title and message', async () => {
    await subscribed();
    await send('overlay:update-toast', { title: 'Quillo 2', message: 'Fresh things', storeUrl: 'https://example.invalid' });
    expect(overlay()).toMatchObject({ updateTitle: 'Quillo 2', updateMessage: 'Fresh things', transcriptionText: 'Fresh things' });
  });

  it.each([
    ['left-center', 'left-center'],
    ['top-center', 'top-center'],
    ['middle', 'bottom-center'],
    [42, 'bottom-center'],
    [null, 'bottom-center'],
  ])('placement %s gives %s', async (placement, stored) => {
    await subscribed();
    await send('overlay:placement-changed', { placement });
    expect(useSettingsStore.getState().overlayPlacement).toBe(stored);
  });

  it('a remover that runs before the registrations settle leaves no listener', async () => {
    const ipc = window.__QUILLO_IPC__ as QuilloIpc;
    const realListen = ipc.listen.bind(ipc);
    const held: (() => void)[] = [];
    ipc.listen = (event, handler) => new Promise((resolve) => held.push(() => resolve(realListen(event, handler))));
    const stop = subscribeOverlayEventsToStores();
    stop();
    // A development double mount subscribes again at once.
    ipc.listen = realListen;
    stops.push(subscribeOverlayEventsToStores());
    for (const release of held) release();
    await flush();
    expect(bridge.listenerCount('overlay:toggle')).toBe(1);
    expect(bridge.listenerCount('overlay:update-toast')).toBe(1);
    await send('overlay:toggle');
    expect(actions()).toEqual(['start']);
  });
});

describe('timers', () => {
  beforeEach(() => {
    stops.push(watchOverlayTimers());
  });

  it.each<[OverlayViewState, number]>([
    ['cancelled', CANCELLED_VIEW_MS],
    ['error', ERROR_VIEW_MS],
    ['update-required', UPDATE_REQUIRED_VIEW_MS],
    ['update-toast', UPDATE_TOAST_VIEW_MS],
  ])('%s returns to idle after %d ms unless the state changes', async (state, delay) => {
    expect([CANCELLED_VIEW_MS, ERROR_VIEW_MS, UPDATE_REQUIRED_VIEW_MS, UPDATE_TOAST_VIEW_MS]).toEqual([3_600, 3_600, 5_000, 4_600]);
    overlay().setState(state);
    vi.advanceTimersByTime(delay - 1);
    expect(overlay().state).toBe(state);
    vi.advanceTimersByTime(1);
    expect(overlay().state).toBe('idle');

    overlay().setState(state);
    vi.advanceTimersByTime(delay - 1);
    overlay().setState('starting');
    vi.advanceTimersByTime(delay * 2);
    expect(overlay().state).toBe('starting');
  });

  it('hide-for-hour ends when a toggle starts a dictation and stays ended back in idle', async () => {
    await subscribed();
    hideDockForHour();
    expect(overlay().dockedHidden).toBe(true);
    await send('overlay:toggle');
    expect(overlay()).toMatchObject({ state: 'starting', dockedHidden: false });
    overlay().setState('idle');
    vi.advanceTimersByTime(HIDE_FOR_HOUR_MS);
    expect(overlay().dockedHidden).toBe(false);
    expect(actions()).toEqual(['start']);
  });

  it('after an hour in idle the dock comes back by itself', () => {
    expect(HIDE_FOR_HOUR_MS).toBe(3_600_000);
    hideDockForHour();
    vi.advanceTimersByTime(HIDE_FOR_HOUR_MS - 1);
    expect(overlay().dockedHidden).toBe(true);
    vi.advanceTimersByTime(1);
    expect(overlay().dockedHidden).toBe(false);
  });

  it('any state other than idle ends the hiding at once', () => {
    hideDockForHour();
    overlay().setState('recording');
    expect(overlay().dockedHidden).toBe(false);
  });
});

// The rendered overlay.
let root: Root | undefined;
let host: HTMLElement;

async function mount(): Promise<void> {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<OverlayApp />));
  await flush();
  stops.push(() => {
    act(() => root?.unmount());
    host.remove();
    root = undefined;
  });
}

const content = () => host.querySelector('.overlay-content') as HTMLElement;
const byLabel = (label: string) => host.querySelector(`[aria-label="${label}"]`) as HTMLElement | null;
const byText = (text: string) =>
  [...host.querySelectorAll('button, div, span')].find((element) => element.textContent?.trim() === text && element.children.length === 0) as HTMLElement | undefined;
const buttonWithText = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.includes(text)) as HTMLElement | undefined;

async function mouse(element: Element, type: string, init: MouseEventInit = {}) {
  await act(async () => {
    element.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, ...init }));
  });
  await flush();
}
const click = (element: Element) => mouse(element, 'click');
const rightClick = (element: Element) => mouse(element, 'mousedown', { button: 2 });
async function hover(on: boolean) {
  // React listens for mouseover/mouseout to derive enter and leave.
  await act(async () => {
    content().dispatchEvent(new MouseEvent(on ? 'mouseover' : 'mouseout', { bubbles: true, relatedTarget: on ? document.body : null }));
  });
}
async function setState(state: OverlayViewState) {
  await act(async () => overlay().setState(state));
  await flush();
}

describe('controls', () => {
  it.each<[string, OverlayViewState, () => HTMLElement | undefined | null, OverlayViewState, string[]]>([
    ['the dock', 'idle', () => byLabel('Dictation menu bar'), 'starting', ['start']],
    ['cancel on the starting pill', 'starting', () => byLabel('Cancel microphone startup'), 'cancelled', ['cancel']],
    ['cancel on the recording pill', 'recording', () => byLabel('Cancel dictation'), 'cancelled', ['cancel']],
    ['Finish dictation', 'recording', () => byLabel('Finish dictation'), 'processing', ['stop']],
    ['Try again', 'error', () => buttonWithText('Try again'), 'processing', ['retry-last']],
    ['Undo', 'cancelled', () => buttonWithText('Undo'), 'starting', ['start']],
    ['Update (required)', 'update-required', () => buttonWithText('Update'), 'update-required', ['open-update']],
    ['Update (toast)', 'update-toast', () => buttonWithText('Update'), 'update-toast', ['open-update']],
  ])('%s', async (_name, state, control, next, sent) => {
    await mount();
    await act(async () => useOverlayStore.setState({ state, transcriptionText: 'x' }));
    await flush();
    await click(control()!);
    expect(overlay().state).toBe(next);
    expect(actions()).toEqual(sent);
    if (sent[0] === 'retry-last' || (state === 'idle' && next === 'starting')) expect(overlay().transcriptionText).toBe('');
  });

  it.each([
    ['History', ['open-history'], false],
    ['Paste Recent', ['paste-recent'], false],
    ['Hide for 1 hour', [], true],
  ])('the context menu row %s closes the menu first', async (row, sent, hidden) => {
    await mount();
    await rightClick(byLabel('Dictation menu bar')!);
    expect(overlay().menuOpen).toBe(true);
    await click(buttonWithText(row)!);
    expect(overlay()).toMatchObject({ menuOpen: false, dockedHidden: hidden });
    expect(actions()).toEqual(sent);
  });

  it('labels the rows and the dock with the shortcuts of the settings', async () => {
    await mount();
    await rightClick(byLabel('Dictation menu bar')!);
    const rows = [...host.querySelectorAll('.context-menu .menu-row')].map((row) => row.textContent);
    expect(rows.slice(0, 3)).toEqual(['HistoryAlt + H', 'Hide for 1 hourAlt + Shift + H', 'Paste RecentAlt + V']);
    expect(host.querySelector('.dock-hotkey')?.textContent).toBe('Alt + X');
    expect(byLabel('Open polish menu (Alt + P)')).not.toBeNull();
    expect(byLabel('Open Notes (Alt + N)')).not.toBeNull();
  });

  it('right-click opens the context menu on the dock only, and keeps the dock expanded', async () => {
    await mount();
    await setState('recording');
    await rightClick(byLabel('Dictation menu bar') ?? content().firstElementChild!);
    expect(overlay().menuOpen).toBe(false);
    expect(host.querySelector('.context-menu')).toBeNull();
    await setState('idle');
    const dock = byLabel('Dictation menu bar')!;
    await rightClick(dock);
    expect(overlay().menuOpen).toBe(true);
    expect(host.querySelector('.dock-bar')?.classList.contains('dock-expanded')).toBe(true);
  });

  it('suppresses the webview menu on the content', async () => {
    await mount();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    await act(async () => byLabel('Dictation menu bar')!.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
  });

  it('leaving and coming back within 100 ms keeps the dock expanded and the menu open', async () => {
    await mount();
    await hover(true);
    await rightClick(byLabel('Dictation menu bar')!);
    await hover(false);
    await act(() => vi.advanceTimersByTimeAsync(60));
    await hover(true);
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(overlay().menuOpen).toBe(true);
    expect(host.querySelector('.dock-bar')?.classList.contains('dock-expanded')).toBe(true);
    await hover(false);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(overlay().menuOpen).toBe(false);
    expect(host.querySelector('.dock-bar')?.classList.contains('dock-expanded')).toBe(false);
  });

  const expanded = () => host.querySelector('.dock-bar')?.classList.contains('dock-expanded');

  it('the polish shortcut expands the dock for its menu; with the pointer elsewhere it collapses once the menu closes', async () => {
    await mount();
    await send('overlay:open-polish-menu');
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(host.querySelector('.dock-bar .polish-menu')).not.toBeNull();
    expect(expanded()).toBe(true);
    await send('overlay:open-polish-menu');
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(host.querySelector('.polish-menu')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(expanded()).toBe(false);
  });

  it('collapses when the view under the resting pointer goes, and stays expanded while the pointer is over the new one', async () => {
    await mount();
    await setState('cancelled');
    await act(async () => {
      host.querySelector('.pill-cancelled')!.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body }));
    });
    await setState('idle');
    expect(expanded()).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(expanded()).toBe(false);

    await hover(true);
    await setState('processing');
    await setState('idle');
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(expanded()).toBe(true);
  });

  it('shows an error message as text, and "Transcription failed" for an empty one', async () => {
    await mount();
    await send('overlay:error', { message: '<img src=x onerror=alert(1)>Bad key' });
    expect(host.querySelector('.pill-error img')).toBeNull();
    expect(host.querySelector('.pill-error .pill-text')?.textContent).toBe('<img src=x onerror=alert(1)>Bad key');
    await send('overlay:error', { message: '' });
    expect(host.querySelector('.pill-error .pill-text')?.textContent).toBe('Transcription failed');
  });

  it('the processing label appears on hover and follows the clock every 250 ms', async () => {
    vi.setSystemTime(1_000_000);
    await mount();
    await send('overlay:progress', { phase: 'waiting', message: 'Transcribing', attempt: 1, maxAttempts: 2, startedAt: 1_000_000 - 1_000, updatedAt: 1_000_000 });
    await setState('processing');
    expect(host.querySelector('.progress-bubble')).toBeNull();
    expect(host.querySelector('.pill-processing')?.getAttribute('aria-label')).toBe('Transcribing · attempt 1/2 · 1s');
    await hover(true);
    expect(host.querySelector('.progress-bubble')?.textContent).toBe('Transcribing · attempt 1/2 · 1s');
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(host.querySelector('.progress-bubble')?.textContent).toBe('Transcribing · attempt 1/2 · 3s');
  });
});

describe('microphone list', () => {
  const DEVICES = [
    { id: 'Built-in', name: 'Built-in', isDefault: true, isSelected: false },
    { id: 'USB Mic', name: 'USB Mic', isDefault: false, isSelected: true },
  ];

  async function openList() {
    await mount();
    await rightClick(byLabel('Dictation menu bar')!);
    await flush();
    await click(buttonWithText('Microphone')!);
    await flush();
  }
  const listCalls = () => bridge.invoked.filter((c) => c.command === 'list_input_devices').length;
  const microphoneValue = () => host.querySelector('.context-menu .menu-value')?.textContent;

  it('fetches on opening and on each expand or collapse, names the current microphone', async () => {
    bridge.commands.list_input_devices = () => DEVICES;
    await mount();
    await rightClick(byLabel('Dictation menu bar')!);
    expect(listCalls()).toBe(1);
    expect(microphoneValue()).toBe('USB Mic');
    await click(buttonWithText('Microphone')!);
    expect(listCalls()).toBe(2);
    expect(microphoneValue()).toBe('Hide');
    expect(byText('Available microphones')).toBeDefined();
    expect(host.querySelector('[aria-checked="true"] .mic-selected')?.textContent).toBe('Selected');
    await click(buttonWithText('Refresh')!);
    expect(listCalls()).toBe(3);
    await click(buttonWithText('Microphone')!);
    expect(listCalls()).toBe(4);
  });

  it.each([
    ['the default one', [{ ...DEVICES[0] }, { ...DEVICES[1], isSelected: false }], 'Built-in'],
    ['"Default microphone" when none is marked', [{ ...DEVICES[0], isDefault: false }], 'Default microphone'],
  ])('without a selected device the row shows %s', async (_name, devices, shown) => {
    bridge.commands.list_input_devices = () => devices;
    await mount();
    await rightClick(byLabel('Dictation menu bar')!);
    expect(microphoneValue()).toBe(shown);
  });

  it('a failed load with an empty list shows both texts; the rows keep working', async () => {
    bridge.commands.list_input_devices = () => {
      throw 'The sound server is gone';
    };
    await openList();
    expect(byText('Unable to detect microphones.')).toBeDefined();
    expect(byText('No microphones detected.')).toBeDefined();
    await click(buttonWithText('History')!);
    expect(actions()).toEqual(['open-history']);
  });

  it('choosing a device marks it alone; a failed choice shows the error', async () => {
    bridge.commands.list_input_devices = () => DEVICES;
    let refuse = false;
    bridge.commands.set_input_device = () => {
      if (refuse) throw 'Stop recording before changing microphones.';
      return null;
    };
    await openList();
    await click(buttonWithText('Built-in')!);
    expect(bridge.invoked.find((c) => c.command === 'set_input_device')?.args).toEqual({ name: 'Built-in' });
    const selected = () => [...host.querySelectorAll('.mic-list [aria-checked="true"]')].map((row) => row.textContent);
    expect(selected()).toEqual(['Built-inSelected']);
    expect(useSettingsStore.getState().selectedMicrophone).toBeNull();
    refuse = true;
    await click(buttonWithText('USB Mic')!);
    expect(byText('Unable to detect microphones.')).toBeDefined();
  });

  it('closing the menu collapses the list', async () => {
    bridge.commands.list_input_devices = () => DEVICES;
    await openList();
    expect(microphoneValue()).toBe('Hide');
    await act(async () => overlay().setMenuOpen(false));
    await rightClick(byLabel('Dictation menu bar')!);
    expect(microphoneValue()).toBe('USB Mic');
    expect(host.querySelector('.mic-list')).toBeNull();
  });
});

describe('polish menu', () => {
  const t = (id: string, fields = {}) => ({ id, name: `T ${id}`, description: '', mode: 'custom' as const, builtin: false, prompt: 'p', ...fields });

  async function openFromShortcut() {
    await send('overlay:open-polish-menu');
    await act(() => vi.advanceTimersByTimeAsync(20));
  }
  const rows = () => [...host.querySelectorAll('.polish-menu .menu-row')].map((row) => row.textContent);

  it('offers the transforms shown in the overlay menu, with the active one marked', async () => {
    await act(async () =>
      useSettingsStore.setState({
        enhancementTransforms: [t('a'), t('b', { showInOverlayMenu: false }), t('c'), t('d')],
        hiddenEnhancementTransformIds: ['c'],
        activeEnhancementTransformId: 'd',
      }),
    );
    await mount();
    await openFromShortcut();
    expect(bridge.invoked.some((c) => c.command === 'show_overlay')).toBe(true);
    expect(rows()).toEqual(['T a', 'T d✓', 'Auto apply']);
    expect(host.querySelectorAll('.polish-menu [role="separator"]')).toHaveLength(1);
    await mouse(buttonWithText('T a')!, 'mousedown');
    expect(useSettingsStore.getState().activeEnhancementTransformId).toBe('a');
    expect(useSettingsStore.getState().enhancementEnabled).toBe(false);
    expect(host.querySelector('.polish-menu')).toBeNull();
  });

  it('with no rows holds only Auto apply, which stays open and switches enhancement', async () => {
    await act(async () => useSettingsStore.setState({ enhancementTransforms: [t('a', { showInOverlayMenu: false })], hiddenEnhancementTransformIds: [] }));
    await mount();
    await openFromShortcut();
    expect(rows()).toEqual(['Auto apply']);
    expect(host.querySelector('.polish-menu [role="separator"]')).toBeNull();
    await mouse(buttonWithText('Auto apply')!, 'mousedown');
    expect(useSettingsStore.getState().enhancementEnabled).toBe(true);
    expect(host.querySelector('.polish-menu .switch-on')).not.toBeNull();
  });

  it('the shortcut while idle toggles the dock button’s menu, and closes the context menu', async () => {
    await mount();
    await rightClick(byLabel('Dictation menu bar')!);
    await openFromShortcut();
    expect(overlay().menuOpen).toBe(false);
    expect(host.querySelector('.dock-bar .polish-menu')).not.toBeNull();
    await openFromShortcut();
    expect(host.querySelector('.polish-menu')).toBeNull();
  });

  it('the shortcut while recording opens the menu beside the pill; again closes it; idle closes it', async () => {
    await mount();
    await setState('recording');
    await openFromShortcut();
    const menu = host.querySelector('.polish-menu');
    expect(menu).not.toBeNull();
    expect(menu!.closest('.dock-bar')).toBeNull();
    await openFromShortcut();
    expect(host.querySelector('.polish-menu')).toBeNull();
    await openFromShortcut();
    await setState('idle');
    expect(host.querySelector('.polish-menu')).toBeNull();
  });

  it('a hidden dock comes back with the polish shortcut', async () => {
    await mount();
    await act(async () => hideDockForHour());
    expect(byLabel('Dictation menu bar')).toBeNull();
    await openFromShortcut();
    expect(byLabel('Dictation menu bar')).not.toBeNull();
  });
});

describe('hide-for-hour', () => {
  it('the shortcut hides the dock; its placeholder is the one region mark', async () => {
    await mount();
    await send('overlay:hide-for-hour');
    expect(byLabel('Dictation menu bar')).toBeNull();
    const marked = host.querySelectorAll('[data-overlay-hit-region]');
    expect(marked).toHaveLength(1);
    expect((marked[0] as HTMLElement).style.display).toBe('none');
  });
});
