import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from './types';

const NAVIGATORS: Record<Platform, { platform: string; userAgent: string }> = {
  windows: { platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36' },
  linux: { platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' },
  macos: { platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15' },
};

// The module works its defaults and platform out once, so each platform gets a fresh copy.
async function hotkeysOn(navigatorTexts: { platform: string; userAgent: string } | undefined) {
  vi.resetModules();
  vi.stubGlobal('navigator', navigatorTexts);
  return { ...(await import('./model')), ...(await import('./platform')) };
}

afterEach(() => {
  vi.unstubAllGlobals();
  window.localStorage.clear();
});

const key = (code: string, modifiers: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) => ({
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...modifiers,
});

describe('captureHotkey', () => {
  it.each([
    ['Ctrl alone', key('ControlLeft', { ctrlKey: true }), false, null],
    ['Shift alone', key('ShiftRight', { shiftKey: true }), false, null],
    ['Ctrl then K', key('KeyK', { ctrlKey: true }), false, { label: 'Ctrl + K', code: 'KeyK', ctrl: true, alt: false, shift: false, meta: false }],
    ['Ctrl, Shift and K', key('KeyK', { ctrlKey: true, shiftKey: true }), false, { label: 'Ctrl + Shift + K', code: 'KeyK', ctrl: true, alt: false, shift: true, meta: false }],
    ['a bare letter', key('KeyA'), false, null],
    ['a bare letter with single keys allowed', key('KeyA'), true, { label: 'A', code: 'KeyA', ctrl: false, alt: false, shift: false, meta: false }],
    ['bare F6', key('F6'), false, { label: 'F6', code: 'F6', ctrl: false, alt: false, shift: false, meta: false }],
    ['bare F13', key('F13'), false, { label: 'F13', code: 'F13', ctrl: false, alt: false, shift: false, meta: false }],
    ['Shift with Minus', key('Minus', { shiftKey: true }), false, { label: 'Shift + -', code: 'Minus', ctrl: false, alt: false, shift: true, meta: false }],
    ['Alt with Slash', key('Slash', { altKey: true }), false, { label: 'Alt + /', code: 'Slash', ctrl: false, alt: true, shift: false, meta: false }],
    ['Ctrl with Digit3', key('Digit3', { ctrlKey: true }), false, { label: 'Ctrl + 3', code: 'Digit3', ctrl: true, alt: false, shift: false, meta: false }],
    ['Ctrl with ArrowUp', key('ArrowUp', { ctrlKey: true }), false, { label: 'Ctrl + ArrowUp', code: 'ArrowUp', ctrl: true, alt: false, shift: false, meta: false }],
    ['bare ArrowDown', key('ArrowDown'), false, null],
    ['bare Escape', key('Escape'), false, null],
    ['bare Escape with single keys allowed', key('Escape'), true, { label: 'Escape', code: 'Escape', ctrl: false, alt: false, shift: false, meta: false }],
  ])('%s on Windows', async (_name, event, allowSingleKey, expected) => {
    const { captureHotkey } = await hotkeysOn(NAVIGATORS.windows);
    const result = captureHotkey(event, { allowSingleKey });
    expect(result).toEqual(expected);
    if (result) expect(Object.keys(result)).toEqual(['label', 'code', 'ctrl', 'alt', 'shift', 'meta']);
  });

  it.each<[Platform, string]>([
    ['windows', 'Ctrl + Alt + Shift + Win + K'],
    ['linux', 'Ctrl + Alt + Shift + Super + K'],
    ['macos', '⌃⌥⇧⌘K'],
  ])('labels all four modifiers with K on %s', async (platform, label) => {
    const { captureHotkey } = await hotkeysOn(NAVIGATORS[platform]);
    expect(captureHotkey(key('KeyK', { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }))).toEqual({
      label,
      code: 'KeyK',
      ctrl: true,
      alt: true,
      shift: true,
      meta: true,
    });
  });
});

describe('labels', () => {
  const none = { ctrl: false, alt: false, shift: false, meta: false };
  it.each<[Platform, Partial<typeof none>, string, string]>([
    ['windows', { ctrl: true, alt: true }, 'Space', 'Ctrl + Alt + Space'],
    ['macos', { ctrl: true, alt: true }, 'Space', '⌃⌥Space'],
    ['linux', { ctrl: true, alt: true }, 'Space', 'Ctrl + Alt + Space'],
    ['windows', { meta: true }, 'H', 'Win + H'],
    ['linux', { meta: true }, 'H', 'Super + H'],
    ['macos', { meta: true, shift: true, ctrl: true }, 'H', '⌃⇧⌘H'],
    ['windows', {}, 'F6', 'F6'],
    ['macos', {}, 'F6', 'F6'],
  ])('on %s %o with %s gives %s', async (platform, modifiers, keyName, label) => {
    const { formatHotkeyLabel } = await hotkeysOn(NAVIGATORS[platform]);
    expect(formatHotkeyLabel({ ...none, ...modifiers }, keyName)).toBe(label);
  });

  it.each([
    ['KeyQ', 'Q'],
    ['Digit7', '7'],
    ['F24', 'F24'],
    ['Backquote', '`'],
    ['Backslash', '\\'],
    ['Quote', "'"],
    ['Enter', 'Enter'],
    ['Numpad1', 'Numpad1'],
    ['Tab', 'Tab'],
  ])('names the key %s as %s', async (code, name) => {
    const { hotkeyKeyName } = await hotkeysOn(NAVIGATORS.windows);
    expect(hotkeyKeyName(code)).toBe(name);
  });

  it.each<[Platform, string]>([
    ['windows', 'Ctrl'],
    ['linux', 'Ctrl'],
    ['macos', '⌘'],
  ])('gives the primary modifier on %s as %s', async (platform, label) => {
    const { primaryModifierLabel } = await hotkeysOn(NAVIGATORS[platform]);
    expect(primaryModifierLabel()).toBe(label);
  });
});

describe('platform', () => {
  it.each<[string, { platform: string; userAgent: string } | undefined, Platform]>([
    ['a user agent naming both Mac OS and Linux', { platform: '', userAgent: 'X (Mac OS; Linux)' }, 'macos'],
    ['a Linux platform text', { platform: 'Linux armv8', userAgent: '' }, 'linux'],
    ['no navigator', undefined, 'windows'],
  ])('takes %s as %s', async (_name, texts, platform) => {
    const { detectPlatform, isMacOS } = await hotkeysOn(texts);
    expect(detectPlatform()).toBe(platform);
    expect(isMacOS()).toBe(platform === 'macos');
  });

  it('keeps its first answer for the life of the page, while isMacPlatform reads afresh', async () => {
    const { detectPlatform, isMacPlatform } = await hotkeysOn(NAVIGATORS.linux);
    expect(detectPlatform()).toBe('linux');
    vi.stubGlobal('navigator', NAVIGATORS.macos);
    expect(detectPlatform()).toBe('linux');
    expect(isMacPlatform()).toBe(true);
  });
});

describe('migrateMacHotkeys', () => {
  const old = (code: string, fields: Record<string, unknown> = {}) => ({ label: 'old', code, ctrl: false, alt: false, shift: false, meta: true, ...fields });

  it('replaces the old single-modifier defaults on macOS and nothing else', async () => {
    const { migrateMacHotkeys, DEFAULT_HOTKEYS } = await hotkeysOn(NAVIGATORS.macos);
    const replacements = migrateMacHotkeys({
      hotkey: old('KeyX'),
      historyHotkey: old('KeyH'),
      polishHotkey: old('KeyP', { ctrl: true }),
      pasteRecentHotkey: old('KeyV', { shift: undefined }),
      hideForHourHotkey: old('KeyH', { shift: true }),
    });
    expect(replacements).toEqual({ historyHotkey: DEFAULT_HOTKEYS.historyHotkey, hideForHourHotkey: DEFAULT_HOTKEYS.hideForHourHotkey });
    expect(replacements.historyHotkey?.label).toBe('⌃⌘H');
  });

  it('replaces nothing on other platforms', async () => {
    const { migrateMacHotkeys } = await hotkeysOn(NAVIGATORS.windows);
    expect(migrateMacHotkeys({ historyHotkey: old('KeyH') })).toEqual({});
  });

  it('runs when a store on macOS loads its blob', async () => {
    window.localStorage.setItem('quillo-store', JSON.stringify({ state: { historyHotkey: old('KeyH'), notesHotkey: old('KeyN') }, version: 0 }));
    await hotkeysOn(NAVIGATORS.macos);
    const { createSettingsStore } = await import('../settings/store');
    const { memoryKeyStorage } = await import('../settings/protectedKeys');
    const state = createSettingsStore({ keyStorage: memoryKeyStorage() }).getState();
    expect(state.historyHotkey.label).toBe('⌃⌘H');
    expect(state.notesHotkey.label).toBe('old');
    expect(state.hotkey.label).toBe('⌘X');
  });
});
