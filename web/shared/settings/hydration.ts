// How a window's fresh store takes in the stored state of the blob.
import { migrateMacHotkeys } from '../hotkeys/model';
import { isValidOverlayPlacement } from './placement';
import { normalizeGeminiEnhancementModel, normalizeGroqEnhancementModel, rebuildEnhancementGroup, uniqueIds } from './transforms';
import { isRecord } from './json';
import { PROTECTED_KEY_NAMES, type SettingsState, type TranscriptionRecord } from './types';

// The current records first, then the stored ones with other ids. An entry that is no record
// is left out: every history action reads each record's id.
function mergeHistory(current: TranscriptionRecord[], stored: unknown): TranscriptionRecord[] {
  if (!Array.isArray(stored)) return current;
  const present = new Set(current.map((record) => record.id));
  // Stryker disable next-line MethodExpression: hydration runs on the fresh store, whose history is empty
  return [...current, ...(stored.filter(isRecord) as unknown as TranscriptionRecord[]).filter((record) => !present.has(record.id))];
}

// Every stored field over the current state (unknown ones too, so they are written back), then
// the repaired values. A key left in the blob by an earlier version only counts when it is not
// empty; the store moves it into protected storage.
export function mergePersistedSettings(stored: unknown, current: SettingsState): SettingsState {
  if (!isRecord(stored)) return current;
  const deletedIds = uniqueIds(stored.deletedEnhancementTransformIds);
  const candidateActiveId = 'activeEnhancementTransformId' in stored ? stored.activeEnhancementTransformId : current.activeEnhancementTransformId;
  const enhancement = rebuildEnhancementGroup(deletedIds, stored.enhancementTransforms, stored.hiddenEnhancementTransformIds, candidateActiveId);
  const laidOver = { ...current, ...stored } as SettingsState;
  const result: SettingsState = {
    ...laidOver,
    ...enhancement,
    groqEnhancementModel: 'groqEnhancementModel' in stored ? normalizeGroqEnhancementModel(stored.groqEnhancementModel) : current.groqEnhancementModel,
    geminiEnhancementModel:
      'geminiEnhancementModel' in stored ? normalizeGeminiEnhancementModel(stored.geminiEnhancementModel) : current.geminiEnhancementModel,
    overlayPlacement: isValidOverlayPlacement(stored.overlayPlacement) ? stored.overlayPlacement : current.overlayPlacement,
    analyticsEnabled: stored.analyticsEnabled === true,
    ...migrateMacHotkeys(laidOver),
    transcriptions: mergeHistory(current.transcriptions, stored.transcriptions),
  };
  for (const name of PROTECTED_KEY_NAMES) {
    const legacy = stored[name];
    // Stryker disable next-line ConditionalExpression,StringLiteral: an empty old key gives the fresh store's empty key either way
    result[name] = typeof legacy === 'string' && legacy !== '' ? legacy : current[name];
  }
  return result;
}
