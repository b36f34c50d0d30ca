// The main window's root component for tests: the dictation harness's controller, store and fake
// native side, no policy document, analytics recorded by name, the enhancement broadcast counted.
import { createElement } from 'react';
import { RemoteControlProvider } from '../../shared/remote-control';
import type { Harness } from '../dictation/controllerHarness';
import { MainWindowApp } from '../MainWindowApp';
import type { MainPreferencesStore } from '../preferences';
import { mount, type Mounted } from './testRender';

export interface MainWindowProbe {
  tracked: string[];
  broadcasts: number;
}

export async function mountMainWindow(
  harness: Harness,
  preferences: MainPreferencesStore,
  readClipboard?: () => Promise<string>,
): Promise<{ page: Mounted; probe: MainWindowProbe }> {
  const probe: MainWindowProbe = { tracked: [], broadcasts: 0 };
  const page = await mount(
    createElement(
      RemoteControlProvider,
      { enabled: false },
      createElement(MainWindowApp, {
        controller: harness.controller,
        store: harness.settings,
        preferences,
        invoke: harness.native.invoke,
        emit: async () => {},
        analytics: { handleSetting: () => undefined, reportScreen: () => {}, listenForNotesActions: async () => null, track: (name: string) => void probe.tracked.push(name) },
        startEnhancementSync: () => () => {},
        applyAndBroadcast: (change) => {
          change();
          probe.broadcasts += 1;
        },
        readClipboard,
      }),
    ),
  );
  return { page, probe };
}
