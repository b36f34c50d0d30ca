// The main window's holder of the policy verdict: renders a policy state (store.ts) and runs its
// refresh schedule while mounted. Without options it holds the page's own state, the one the
// dictation reads; with options, a state of its own.
import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { createRemoteControlStore, pageRemoteControl, type RemoteControlStore } from './store';
import type { RemoteControlEvaluation, RemoteControlFlags, RemoteControlOptions, RemoteControlStatus } from './types';

export interface RemoteControlValue {
  evaluation: RemoteControlEvaluation;
  status: RemoteControlStatus;
  isRefreshing: boolean;
  lastCheckedAt: number | null;
  refreshNow(flags?: RemoteControlFlags): Promise<RemoteControlEvaluation>;
  dismissSoftUpdate(): void;
  openStore(): Promise<boolean>;
}

export interface RemoteControlProviderProps extends Partial<RemoteControlOptions> {
  refreshOnForeground?: boolean;
  children?: ReactNode;
}

const RemoteControlContext = createContext<RemoteControlValue | null>(null);

export function RemoteControlProvider({ refreshOnForeground = true, children, ...props }: RemoteControlProviderProps) {
  const { enabled, configUrl, timeoutMs, staleAfterMs, deferredRefreshMs, softUpdateDismissWindowMs, downloadUrl } = props;
  const store: RemoteControlStore = useMemo(() => {
    const given = Object.fromEntries(
      Object.entries({ enabled, configUrl, timeoutMs, staleAfterMs, deferredRefreshMs, softUpdateDismissWindowMs, downloadUrl }).filter(
        ([, value]) => value !== undefined,
      ),
    ) as Partial<RemoteControlOptions>;
    return Object.keys(given).length === 0 ? pageRemoteControl() : createRemoteControlStore(given);
  }, [enabled, configUrl, timeoutMs, staleAfterMs, deferredRefreshMs, softUpdateDismissWindowMs, downloadUrl]);
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);

  useEffect(() => store.mount(), [store]);
  useEffect(() => (refreshOnForeground ? store.refreshOnForeground() : undefined), [store, refreshOnForeground]);

  const value = useMemo<RemoteControlValue>(
    () => ({ ...snapshot, refreshNow: store.refreshNow, dismissSoftUpdate: store.dismissSoftUpdate, openStore: store.openStore }),
    [snapshot, store],
  );
  return <RemoteControlContext.Provider value={value}>{children}</RemoteControlContext.Provider>;
}

export function useRemoteControl(): RemoteControlValue {
  const value = useContext(RemoteControlContext);
  if (!value) throw new Error('useRemoteControl must be used within RemoteControlProvider.');
  return value;
}
