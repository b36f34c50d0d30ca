// The main window's holder of the policy verdict: refreshes after mounting, when idle, on a
// period and when the window comes to the front; publishes nothing after unmounting.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { remoteControlStatus } from './evaluate';
import { refreshRemoteControl, resolveCachedEvaluation, resolveStartupEvaluation } from './fetch';
import { openStoreUrl } from './links';
import { resolveRemoteControlOptions } from './options';
import { recordSoftUpdateDismissal } from './storage';
import type { RemoteControlEvaluation, RemoteControlFlags, RemoteControlOptions, RemoteControlStatus } from './types';
import { loadLocalVersionInfo } from './version';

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

function hasRulesFor(evaluation: RemoteControlEvaluation): boolean {
  const platform = evaluation.versionInfo.platform as keyof RemoteControlEvaluation['config']['updatePolicy'];
  return evaluation.config.maintenance.enabled || Boolean(evaluation.config.updatePolicy[platform]);
}

export function RemoteControlProvider({ refreshOnForeground = true, children, ...props }: RemoteControlProviderProps) {
  const { enabled, configUrl, timeoutMs, staleAfterMs, deferredRefreshMs, softUpdateDismissWindowMs, downloadUrl } = props;
  const given = useMemo(
    () =>
      Object.fromEntries(
        Object.entries({ enabled, configUrl, timeoutMs, staleAfterMs, deferredRefreshMs, softUpdateDismissWindowMs, downloadUrl }).filter(
          ([, value]) => value !== undefined,
        ),
      ) as Partial<RemoteControlOptions>,
    [enabled, configUrl, timeoutMs, staleAfterMs, deferredRefreshMs, softUpdateDismissWindowMs, downloadUrl],
  );
  const [evaluation, setEvaluation] = useState(() => resolveStartupEvaluation(given));
  const [refreshCount, setRefreshCount] = useState(0);
  const [lastCheckedAt, setLastCheckedAt] = useState<number | null>(null);
  const mounted = useRef(false);
  const current = useRef(evaluation);
  const running = useRef(new Map<string, Promise<RemoteControlEvaluation>>());
  const foregroundPair = useRef<string | null>(null);
  current.current = evaluation;

  const publish = useCallback((next: RemoteControlEvaluation) => {
    current.current = next;
    if (mounted.current) setEvaluation(next);
  }, []);

  const refreshNow = useCallback(
    (flags: RemoteControlFlags = {}) => {
      const key = `${flags.forceNetwork === true}:${flags.ignoreSoftUpdateDismissal === true}`;
      const joined = running.current.get(key);
      if (joined) return joined;
      const refresh = (async () => {
        if (mounted.current) setRefreshCount((count) => count + 1);
        try {
          await loadLocalVersionInfo();
          const next = await refreshRemoteControl(given, flags);
          if (mounted.current) {
            publish(next);
            setLastCheckedAt(Date.now());
          }
          return next;
        } catch {
          console.warn('[RemoteControl] Provider refresh failed open.');
          return current.current;
        } finally {
          running.current.delete(key);
          if (mounted.current) setRefreshCount((count) => count - 1);
        }
      })();
      running.current.set(key, refresh);
      return refresh;
    },
    [given, publish],
  );

  useEffect(() => {
    mounted.current = true;
    publish(resolveCachedEvaluation(given));
    const options = resolveRemoteControlOptions(given);
    if (!options.enabled) return () => void (mounted.current = false);
    void loadLocalVersionInfo().then(() => refreshNow({ forceNetwork: true }));

    let idle: number | undefined;
    let idleTimer: ReturnType<typeof setTimeout> | undefined;
    if (typeof window.requestIdleCallback === 'function') {
      idle = window.requestIdleCallback(() => void refreshNow({ forceNetwork: true }), deferredRefreshMs === undefined ? undefined : { timeout: deferredRefreshMs });
    } else {
      idleTimer = setTimeout(() => void refreshNow({ forceNetwork: true }), 0);
    }
    const period = options.staleAfterMs;
    const periodic = Number.isFinite(period) && period > 0 ? setInterval(() => void refreshNow({ forceNetwork: true }), period) : undefined;
    return () => {
      mounted.current = false;
      if (idle !== undefined) window.cancelIdleCallback(idle);
      clearTimeout(idleTimer);
      clearInterval(periodic);
    };
  }, [given, deferredRefreshMs, publish, refreshNow]);

  useEffect(() => {
    if (!refreshOnForeground || !resolveRemoteControlOptions(given).enabled) return;
    const onForeground = () => {
      if (document.visibilityState === 'hidden') return;
      const now = current.current;
      const pair = `${now.action}:${now.reason}`;
      if (foregroundPair.current === pair) return;
      foregroundPair.current = pair;
      void refreshNow({ forceNetwork: now.source === 'cache' && hasRulesFor(now) });
    };
    window.addEventListener('focus', onForeground);
    document.addEventListener('visibilitychange', onForeground);
    return () => {
      window.removeEventListener('focus', onForeground);
      document.removeEventListener('visibilitychange', onForeground);
    };
  }, [given, refreshOnForeground, refreshNow]);

  const dismissSoftUpdate = useCallback(() => {
    const now = current.current;
    if (now.action !== 'soft_update_prompt' || !now.targetKey) return;
    recordSoftUpdateDismissal(now.targetKey);
    publish({ ...now, action: 'allow', reason: 'soft_update_dismissed' });
  }, [publish]);

  const value = useMemo<RemoteControlValue>(
    () => ({
      evaluation,
      status: remoteControlStatus(evaluation),
      isRefreshing: refreshCount > 0,
      lastCheckedAt,
      refreshNow,
      dismissSoftUpdate,
      openStore: () => openStoreUrl(current.current.storeUrl),
    }),
    [evaluation, refreshCount, lastCheckedAt, refreshNow, dismissSoftUpdate],
  );
  return <RemoteControlContext.Provider value={value}>{children}</RemoteControlContext.Provider>;
}

export function useRemoteControl(): RemoteControlValue {
  const value = useContext(RemoteControlContext);
  if (!value) throw new Error('useRemoteControl must be used within RemoteControlProvider.');
  return value;
}
