// The policy verdict as a plain object outside React: the provider renders it, and code outside
// React (the dictation's gate) reads the same evaluation. While mounted it refreshes after the
// start, when idle, on a period and when the window comes to the front; it publishes nothing
// while no provider has it mounted.
import { remoteControlStatus } from './evaluate';
import { refreshRemoteControl, resolveCachedEvaluation, resolveStartupEvaluation } from './fetch';
import { openStoreUrl } from './links';
import { resolveRemoteControlOptions } from './options';
import { recordSoftUpdateDismissal, takeSoftUpdateToastAllowance } from './storage';
import type { RemoteControlEvaluation, RemoteControlFlags, RemoteControlOptions, RemoteControlStatus } from './types';
import { loadLocalVersionInfo } from './version';

export interface RemoteControlSnapshot {
  evaluation: RemoteControlEvaluation;
  status: RemoteControlStatus;
  isRefreshing: boolean;
  lastCheckedAt: number | null;
}

export interface RemoteControlStore {
  getSnapshot(): RemoteControlSnapshot;
  subscribe(listener: () => void): () => void;
  // The evaluation held right now; reading it never fetches.
  evaluation(): RemoteControlEvaluation;
  refreshNow(flags?: RemoteControlFlags): Promise<RemoteControlEvaluation>;
  dismissSoftUpdate(): void;
  openStore(): Promise<boolean>;
  takeSoftUpdateToastAllowance(targetKey: string, perDay?: number): boolean;
  // Starts the refresh schedule; the returned clean-up stops it.
  mount(): () => void;
  // Refreshes when the window comes to the front with a verdict not refreshed that way yet.
  refreshOnForeground(): () => void;
}

function hasRulesFor(evaluation: RemoteControlEvaluation): boolean {
  const platform = evaluation.versionInfo.platform as keyof RemoteControlEvaluation['config']['updatePolicy'];
  return evaluation.config.maintenance.enabled || Boolean(evaluation.config.updatePolicy[platform]);
}

export function createRemoteControlStore(given: Partial<RemoteControlOptions> = {}): RemoteControlStore {
  const listeners = new Set<() => void>();
  const running = new Map<string, Promise<RemoteControlEvaluation>>();
  let mounts = 0;
  let refreshes = 0;
  let foregroundPair: string | null = null;
  const initial = resolveStartupEvaluation(given);
  let snapshot: RemoteControlSnapshot = { evaluation: initial, status: remoteControlStatus(initial), isRefreshing: false, lastCheckedAt: null };

  function change(next: Partial<RemoteControlSnapshot>): void {
    if (mounts === 0) return;
    const evaluation = next.evaluation ?? snapshot.evaluation;
    snapshot = { ...snapshot, ...next, evaluation, status: remoteControlStatus(evaluation) };
    for (const listener of [...listeners]) listener();
  }

  function countRefresh(step: 1 | -1): void {
    refreshes += step;
    change({ isRefreshing: refreshes > 0 });
  }

  function refreshNow(flags: RemoteControlFlags = {}): Promise<RemoteControlEvaluation> {
    // Stryker disable next-line EqualityOperator: the key only tells flag pairs apart, and an inverted flag keeps them apart
    const key = `${flags.forceNetwork === true}:${flags.ignoreSoftUpdateDismissal === true}`;
    const joined = running.get(key);
    if (joined) return joined;
    const refresh = (async () => {
      countRefresh(1);
      try {
        await loadLocalVersionInfo();
        const next = await refreshRemoteControl(given, flags);
        change({ evaluation: next, lastCheckedAt: Date.now() });
        return next;
      } catch {
        console.warn('[RemoteControl] Provider refresh failed open.');
        return snapshot.evaluation;
      } finally {
        running.delete(key);
        countRefresh(-1);
      }
    })();
    running.set(key, refresh);
    return refresh;
  }

  function mount(): () => void {
    mounts += 1;
    change({ evaluation: resolveCachedEvaluation(given), isRefreshing: refreshes > 0 });
    const options = resolveRemoteControlOptions(given);
    let mounted = true;
    const unmount = () => {
      if (!mounted) return;
      mounted = false;
      mounts -= 1;
    };
    if (!options.enabled) return unmount;
    void loadLocalVersionInfo().then(() => {
      if (mounted) void refreshNow({ forceNetwork: true });
    });

    // The idle request's deadline is the option given, none without one.
    const { deferredRefreshMs } = given;
    let idle: number | undefined;
    let idleTimer: ReturnType<typeof setTimeout> | undefined;
    const idleRefresh = () => void refreshNow({ forceNetwork: true });
    if (typeof window.requestIdleCallback === 'function') {
      idle = window.requestIdleCallback(idleRefresh, deferredRefreshMs === undefined ? undefined : { timeout: deferredRefreshMs });
    } else {
      idleTimer = setTimeout(idleRefresh, 0);
    }
    const period = options.staleAfterMs;
    const periodic = Number.isFinite(period) && period > 0 ? setInterval(() => void refreshNow({ forceNetwork: true }), period) : undefined;
    return () => {
      unmount();
      if (idle !== undefined) window.cancelIdleCallback(idle);
      clearTimeout(idleTimer);
      clearInterval(periodic);
    };
  }

  function refreshOnForeground(): () => void {
    if (!resolveRemoteControlOptions(given).enabled) return () => {};
    const onForeground = () => {
      if (document.visibilityState === 'hidden') return;
      const now = snapshot.evaluation;
      const pair = `${now.action}:${now.reason}`;
      if (foregroundPair === pair) return;
      foregroundPair = pair;
      void refreshNow({ forceNetwork: now.source === 'cache' && hasRulesFor(now) });
    };
    window.addEventListener('focus', onForeground);
    document.addEventListener('visibilitychange', onForeground);
    return () => {
      window.removeEventListener('focus', onForeground);
      document.removeEventListener('visibilitychange', onForeground);
    };
  }

  return {
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    evaluation: () => snapshot.evaluation,
    refreshNow,
    dismissSoftUpdate() {
      const now = snapshot.evaluation;
      if (now.action !== 'soft_update_prompt' || !now.targetKey) return;
      recordSoftUpdateDismissal(now.targetKey);
      change({ evaluation: { ...now, action: 'allow', reason: 'soft_update_dismissed' } });
    },
    openStore: () => openStoreUrl(snapshot.evaluation.storeUrl),
    takeSoftUpdateToastAllowance,
    mount,
    refreshOnForeground,
  };
}

let pageStore: RemoteControlStore | null = null;

// The main window's one policy state, shared by its provider (mounted with no options) and its
// dictation.
export function pageRemoteControl(): RemoteControlStore {
  pageStore ??= createRemoteControlStore();
  return pageStore;
}

// Tests start each case from a page whose policy state is not made yet.
export function forgetPageRemoteControl(): void {
  pageStore = null;
}
