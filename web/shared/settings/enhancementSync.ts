// Keeps the enhancement settings alike in the open windows: every change made through
// applyAndBroadcast goes to all windows as "enhancement:sync", and each window applies the other
// windows' messages to its own copy of the store.
import { emit, listenUntilStopped } from '../bridge';
import type { SettingsStore } from './store';
import type { EnhancementSyncPayload, SettingsData } from './types';

// Stryker disable next-line StringLiteral: sender and listeners share this constant; the name in the real view is the browser test's
export const ENHANCEMENT_SYNC_EVENT = 'enhancement:sync';

export function makeWindowSourceId(): string {
  const uuid = globalThis.crypto?.randomUUID?.bind(globalThis.crypto);
  // Stryker disable next-line MethodExpression: the id only has to differ between windows; the "0." the slice drops changes nothing
  return uuid ? uuid() : `enhancement-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

export function buildEnhancementSyncPayload(state: SettingsData, sourceId: string): EnhancementSyncPayload {
  return {
    sourceId,
    enhancementTransforms: state.enhancementTransforms,
    activeEnhancementTransformId: state.activeEnhancementTransformId,
    hiddenEnhancementTransformIds: state.hiddenEnhancementTransformIds,
    deletedEnhancementTransformIds: state.deletedEnhancementTransformIds,
    enhancementEnabled: state.enhancementEnabled,
    enhancementProvider: state.enhancementProvider,
    groqEnhancementModel: state.groqEnhancementModel,
    geminiEnhancementModel: state.geminiEnhancementModel,
    geminiApiKey: state.geminiApiKey,
    enhancementMode: state.enhancementMode,
    enhancementCustomPrompt: state.enhancementCustomPrompt,
  };
}

export interface EnhancementSync {
  readonly sourceId: string;
  applyAndBroadcast(change: () => void): void;
  broadcastEnhancementState(): void;
  listenForEnhancementSync(): () => void;
}

export function createEnhancementSync(store: SettingsStore, sourceId: string = makeWindowSourceId()): EnhancementSync {
  const keys = store.protectedKeys;
  let waitingForKey = false;

  const send = () => {
    emit(ENHANCEMENT_SYNC_EVENT, buildEnhancementSyncPayload(store.getState(), sourceId)).catch(() => {
      // Not delivered: the other windows read the change from the blob when they load.
    });
  };

  // The payload carries the Gemini key, which the receivers store as given. Until this window
  // has read its key an empty one would delete theirs, so the message waits for the key and
  // then goes out with the state of that moment.
  keys.onKnown(() => {
    if (waitingForKey && keys.isKnown('geminiApiKey')) {
      waitingForKey = false;
      send();
    }
  });

  const broadcastEnhancementState = () => {
    if (keys.isKnown('geminiApiKey')) {
      send();
      return;
    }
    waitingForKey = true;
    keys.retryFailedLoad('geminiApiKey');
  };

  return {
    sourceId,
    broadcastEnhancementState,
    applyAndBroadcast(change) {
      change();
      broadcastEnhancementState();
    },
    // Without a bridge, or with the registration refused, this window takes no other window's changes.
    listenForEnhancementSync() {
      return listenUntilStopped<EnhancementSyncPayload>(ENHANCEMENT_SYNC_EVENT, (event) => {
        const payload = event.payload;
        if (typeof payload !== 'object' || payload === null || payload.sourceId === sourceId) return;
        store.getState().syncEnhancementState(payload);
      });
    },
  };
}
