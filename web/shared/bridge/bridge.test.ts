import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QuilloIpc, QuilloIpcEvent } from './ipc';
import {
  BridgeAbsentError,
  DRAG_REGION_ATTRIBUTE,
  emit,
  emitTo,
  getCurrentWindow,
  invoke,
  isInsideApp,
  listen,
  openUrl,
  saveDialog,
} from './index';

// Stands for the object the desktop program injects: records every call and answers from a
// table of canned answers (a function may throw to reject).
class FakeIpc implements QuilloIpc {
  readonly windowLabel = 'notes';
  calls: Array<[string, unknown]> = [];
  answers = new Map<string, (args: unknown) => unknown>();
  handlers = new Map<number, { event: string; handler: (event: QuilloIpcEvent) => void }>();
  private nextId = 1;

  async invoke(command: string, args?: unknown): Promise<unknown> {
    this.calls.push([command, args]);
    const answer = this.answers.get(command);
    return answer ? answer(args) : null;
  }
  async listen(event: string, handler: (event: QuilloIpcEvent) => void): Promise<number> {
    const id = this.nextId++;
    this.handlers.set(id, { event, handler });
    this.calls.push(['listen', event]);
    return id;
  }
  async unlisten(event: string, id: number): Promise<void> {
    this.handlers.delete(id);
    this.calls.push(['unlisten', [event, id]]);
  }
  async emit(event: string, payload?: unknown): Promise<void> {
    this.calls.push(['emit', [event, payload]]);
  }
  async emitTo(label: string, event: string, payload?: unknown): Promise<void> {
    this.calls.push(['emitTo', [label, event, payload]]);
  }
  deliver(event: string, payload: unknown): void {
    for (const entry of this.handlers.values()) if (entry.event === event) entry.handler({ event, payload });
  }
}

let ipc: FakeIpc;

function install(): void {
  ipc = new FakeIpc();
  Object.defineProperty(window, '__QUILLO_IPC__', { value: ipc, configurable: true, writable: true });
}

function uninstall(): void {
  delete (window as { __QUILLO_IPC__?: QuilloIpc }).__QUILLO_IPC__;
}

describe('inside the desktop program', () => {
  beforeEach(install);
  afterEach(() => {
    uninstall();
    document.body.innerHTML = '';
  });

  it('passes commands through and hands back answers and rejections unchanged', async () => {
    ipc.answers.set('get_local_version_info', () => ({ platform: 'windows', versionName: '1.0.4', buildCode: 104 }));
    ipc.answers.set('insert_text_to_focused', () => {
      throw 'invalid args `text` for command `insert_text_to_focused`: command insert_text_to_focused missing required key text';
    });
    expect(isInsideApp()).toBe(true);
    await expect(invoke('get_local_version_info')).resolves.toEqual({ platform: 'windows', versionName: '1.0.4', buildCode: 104 });
    await expect(invoke('insert_text_to_focused')).rejects.toBe(
      'invalid args `text` for command `insert_text_to_focused`: command insert_text_to_focused missing required key text',
    );
    await invoke('set_recent_transcription', { text: null });
    expect(ipc.calls).toEqual([
      ['get_local_version_info', {}],
      ['insert_text_to_focused', {}],
      ['set_recent_transcription', { text: null }],
    ]);
  });

  it('listens until the returned function stops it, and emits to all or one window', async () => {
    const seen: unknown[] = [];
    const stop = await listen<{ level: number }>('overlay:level', (event) => seen.push(event.payload));
    ipc.deliver('overlay:level', { level: 0.5 });
    stop();
    ipc.deliver('overlay:level', { level: 0.7 });
    await emit('enhancement:sync', { sourceId: 'a' });
    await emitTo('main', 'notes:action', { action: 'export', outcome: 'success' });
    expect(seen).toEqual([{ level: 0.5 }]);
    expect(ipc.calls).toEqual([
      ['listen', 'overlay:level'],
      ['unlisten', ['overlay:level', 1]],
      ['emit', ['enhancement:sync', { sourceId: 'a' }]],
      ['emitTo', ['main', 'notes:action', { action: 'export', outcome: 'success' }]],
    ]);
  });

  it('maps the current window to the framework window operations', async () => {
    ipc.answers.set('plugin:window|is_maximized', () => true);
    const current = getCurrentWindow();
    expect(current.label).toBe('notes');
    await current.hide();
    await current.show();
    await current.minimize();
    await current.maximize();
    await current.unmaximize();
    await current.toggleMaximize();
    await expect(current.isMaximized()).resolves.toBe(true);
    await current.setAlwaysOnTop(true);
    await current.setFocus();
    await current.startDragging();
    expect(ipc.calls).toEqual([
      ['plugin:window|hide', {}],
      ['plugin:window|show', {}],
      ['plugin:window|minimize', {}],
      ['plugin:window|maximize', {}],
      ['plugin:window|unmaximize', {}],
      ['plugin:window|internal_toggle_maximize', {}],
      ['plugin:window|is_maximized', {}],
      ['plugin:window|set_always_on_top', { value: true }],
      ['plugin:window|set_focus', {}],
      ['plugin:window|start_dragging', {}],
    ]);
  });

  it('passes a refused window operation on as the rejection', async () => {
    ipc.answers.set('plugin:window|hide', () => {
      throw 'Command plugin:window|hide not allowed by ACL';
    });
    await expect(getCurrentWindow().hide()).rejects.toBe('Command plugin:window|hide not allowed by ACL');
  });

  it('reports resizes of the window until stopped', () => {
    const handler = vi.fn();
    const stop = getCurrentWindow().onResized(handler);
    window.dispatchEvent(new Event('resize'));
    stop();
    window.dispatchEvent(new Event('resize'));
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('asks for a save path and opens addresses', async () => {
    ipc.answers.set('plugin:dialog|save', () => '/home/user/notes.json');
    await expect(
      saveDialog({ defaultPath: 'notes.json', filters: [{ name: 'JSON', extensions: ['json'] }] }),
    ).resolves.toBe('/home/user/notes.json');
    ipc.answers.set('plugin:dialog|save', () => null);
    await expect(saveDialog()).resolves.toBeNull();
    await openUrl('https://example.com/help');
    expect(ipc.calls).toEqual([
      ['plugin:dialog|save', { defaultPath: 'notes.json', filters: [{ name: 'JSON', extensions: ['json'] }] }],
      ['plugin:dialog|save', {}],
      ['plugin:shell|open', { path: 'https://example.com/help' }],
    ]);
  });

  it('starts a drag on the primary button over a marked element only, and toggles on a double click', async () => {
    document.body.innerHTML = `<header ${DRAG_REGION_ATTRIBUTE}><span id="name">Quillo</span><button>x</button></header>`;
    const bar = document.querySelector('header')!;
    const press = (target: Element, init: MouseEventInit) =>
      target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, ...init }));

    expect(press(bar, { button: 0, detail: 1 })).toBe(false); // the drag takes the press
    press(bar, { button: 2, detail: 1 });
    press(document.querySelector('#name')!, { button: 0, detail: 1 });
    press(document.querySelector('button')!, { button: 0, detail: 1 });
    press(bar, { button: 0, detail: 2 });
    await Promise.resolve();
    expect(ipc.calls).toEqual([
      ['plugin:window|start_dragging', {}],
      ['plugin:window|internal_toggle_maximize', {}],
    ]);
  });
});

describe('outside the desktop program', () => {
  beforeEach(uninstall);

  it('reports the bridge absent and rejects every call', async () => {
    expect(isInsideApp()).toBe(false);
    expect(getCurrentWindow().label).toBe('');
    await expect(invoke('focus_main')).rejects.toBeInstanceOf(BridgeAbsentError);
    await expect(listen('overlay:toggle', () => {})).rejects.toBeInstanceOf(BridgeAbsentError);
    await expect(emit('enhancement:sync', {})).rejects.toBeInstanceOf(BridgeAbsentError);
    await expect(getCurrentWindow().minimize()).rejects.toBeInstanceOf(BridgeAbsentError);
    await expect(saveDialog()).rejects.toBeInstanceOf(BridgeAbsentError);
    await expect(openUrl('https://example.com')).rejects.toBeInstanceOf(BridgeAbsentError);
  });

  it('leaves presses on drag regions to the page', () => {
    document.body.innerHTML = `<header ${DRAG_REGION_ATTRIBUTE}></header>`;
    const pressed = document
      .querySelector('header')!
      .dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
    expect(pressed).toBe(true);
  });
});
