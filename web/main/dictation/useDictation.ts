// The root view's hold on the dictation: its status values, and the listeners and pushes that
// live while the view is mounted and end when it unmounts or the page unloads.
import { useEffect, useSyncExternalStore } from 'react';
import type { DictationController, DictationStatus } from './controller';
import { attachDictationListeners } from './listeners';

export function useDictation(controller: DictationController): DictationStatus {
  useEffect(() => {
    const detachListeners = attachDictationListeners(() => controller);
    const stopPushes = controller.startSettingsPushes();
    let done = false;
    const cleanUp = () => {
      if (done) return;
      done = true;
      window.removeEventListener('pagehide', cleanUp);
      detachListeners();
      stopPushes();
    };
    window.addEventListener('pagehide', cleanUp);
    return cleanUp;
  }, [controller]);
  return useSyncExternalStore(controller.subscribe, controller.getSnapshot);
}
