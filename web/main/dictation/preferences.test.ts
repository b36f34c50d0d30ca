import { describe, expect, it, vi } from 'vitest';
import { createDesktopNotifier, type NotificationApi } from './notifications';
import { readDictationPreferences } from './preferences';

describe('dictation preferences', () => {
  const cases: [string, Record<string, string>, { sounds: boolean; muteOtherAudio: boolean; desktopNotifications: boolean }][] = [
    ['nothing stored', {}, { sounds: true, muteOtherAudio: true, desktopNotifications: true }],
    ['all "false"', { quillo_dictation_sounds: 'false', quillo_mute_music: 'false', quillo_desktop_notifications: 'false' }, { sounds: false, muteOtherAudio: false, desktopNotifications: false }],
    ['other texts', { quillo_dictation_sounds: 'no', quillo_mute_music: 'yes', quillo_desktop_notifications: '0' }, { sounds: true, muteOtherAudio: false, desktopNotifications: true }],
    ['all "true"', { quillo_dictation_sounds: 'true', quillo_mute_music: 'true', quillo_desktop_notifications: 'true' }, { sounds: true, muteOtherAudio: true, desktopNotifications: true }],
  ];
  it.each(cases)('%s', (_name, stored, expected) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(readDictationPreferences()).toEqual(expected);
  });
});

describe('desktop notifier', () => {
  function fakeApi(permission: NotificationPermission, answer: NotificationPermission = permission) {
    const shown: unknown[][] = [];
    const api = Object.assign(
      function (this: unknown, title: string, options?: NotificationOptions) {
        shown.push([title, options?.body]);
      },
      { permission, requestPermission: vi.fn(async () => answer) },
    ) as unknown as NotificationApi;
    return { api, shown };
  }

  it.each([
    ['granted', 'granted', 0, 1],
    ['undecided, then granted', 'default', 1, 1],
    ['undecided, then denied', 'default', 1, 0],
    ['denied', 'denied', 0, 0],
  ] as const)('%s', async (name, permission, asks, shows) => {
    const { api, shown } = fakeApi(permission, name.endsWith('denied') ? 'denied' : 'granted');
    await createDesktopNotifier(() => api)('Quillo transcript ready', 'Your transcript is ready.');
    expect(api.requestPermission).toHaveBeenCalledTimes(asks);
    expect(shown).toEqual(shows ? [['Quillo transcript ready', 'Your transcript is ready.']] : []);
  });

  it('no notification support, or a failing one, is ignored', async () => {
    await expect(createDesktopNotifier(() => undefined)('t', 'b')).resolves.toBeUndefined();
    const failing = { permission: 'default', requestPermission: async () => Promise.reject(new Error('no')) } as unknown as NotificationApi;
    await expect(createDesktopNotifier(() => failing)('t', 'b')).resolves.toBeUndefined();
  });
});
