// The settings page's maintenance row texts and the two confirmations the main window opens for
// it: clearing the history and resetting the application.
import { PRODUCT_ACTIVATED_KEY } from '../../shared/analytics/main';
import { lastCheckedLabel, type RemoteControlEvaluation } from '../../shared/remote-control';
import type { ConfirmRequest } from '../shell/ConfirmDialog';

export function policySubtitle(evaluation: Pick<RemoteControlEvaluation, 'action' | 'title'>, lastCheckedAt: number | null): string {
  const checked = `Last checked ${lastCheckedLabel(lastCheckedAt)}`;
  if (evaluation.action === 'allow') return `Allowed. ${checked}`;
  return `${evaluation.title || 'Policy active'}. ${checked}`;
}

export interface ClearHistoryDeps {
  clearAllTranscriptions(): void;
  // The recordings kept for retry and download go with the history they belong to.
  clearRecordingAudio(): Promise<void>;
  close(): void;
}

export function clearHistoryRequest(deps: ClearHistoryDeps): ConfirmRequest {
  return {
    title: 'Clear Transcriptions',
    message: 'Are you sure you want to delete all saved transcriptions? This cannot be undone.',
    confirmText: 'Delete All',
    isDestructive: true,
    onConfirm() {
      deps.clearAllTranscriptions();
      void deps.clearRecordingAudio().catch((error) => console.warn('Failed to delete recorded audio:', error));
      deps.close();
    },
  };
}

export interface ResetAppDeps {
  setAnalyticsEnabled(enabled: false): Promise<unknown>;
  storage: Pick<Storage, 'removeItem'> | undefined;
  // Runs the store's reset inside the enhancement broadcast, so the other windows drop their
  // transforms and Gemini key too instead of bringing them back with their next message.
  resetStoreAndBroadcast(): void;
  clearRecordingAudio(): Promise<void>;
  clearTestText(): void;
  resetPreferences(): void;
  restartOnboarding(): void;
  selectHomeTab(): void;
  close(): void;
}

export function resetAppRequest(deps: ResetAppDeps): ConfirmRequest {
  return {
    title: 'Reset App',
    message: 'Are you sure you want to reset application settings and start personalization over?',
    confirmText: 'Reset App',
    isDestructive: true,
    onConfirm() {
      void deps.setAnalyticsEnabled(false).catch(() => undefined);
      try {
        deps.storage?.removeItem(PRODUCT_ACTIVATED_KEY);
      } catch {
        // Storage refused: the mark stays, analytics is off anyway.
      }
      deps.resetStoreAndBroadcast();
      void deps.clearRecordingAudio().catch((error) => console.warn('Failed to delete recorded audio:', error));
      deps.clearTestText();
      deps.resetPreferences();
      deps.restartOnboarding();
      deps.selectHomeTab();
      deps.close();
    },
  };
}
