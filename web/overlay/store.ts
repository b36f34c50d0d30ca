// The overlay page's own state: the view shown and what it displays. Not persisted.
import { create } from 'zustand';
import type { TranscriptionProgress } from '../shared/recording';

export type OverlayViewState =
  | 'idle'
  | 'starting'
  | 'recording'
  | 'processing'
  | 'transforming'
  | 'error'
  | 'cancelled'
  | 'update-required'
  | 'update-toast';

export interface UpdatePrompt {
  title: string;
  message: string;
  storeUrl: string | null;
}

export interface OverlayStoreData {
  state: OverlayViewState;
  menuOpen: boolean;
  transcriptionText: string;
  updateTitle: string;
  updateMessage: string;
  transformName: string;
  transcriptionProgress: TranscriptionProgress;
  audioLevel: number;
  dockedHidden: boolean;
}

export interface OverlayStore extends OverlayStoreData {
  setState(state: OverlayViewState): void;
  setMenuOpen(open: boolean): void;
  setTranscriptionText(text: string): void;
  setTransformName(name: string): void;
  setTranscriptionProgress(progress: TranscriptionProgress): void;
  setAudioLevel(level: number): void;
  setDockedHidden(hidden: boolean): void;
  // The store link is the main window's business; the overlay only shows title and message.
  setUpdatePrompt(prompt: UpdatePrompt): void;
}

export const INITIAL_OVERLAY_STATE: OverlayStoreData = {
  state: 'idle',
  menuOpen: false,
  transcriptionText: '',
  updateTitle: '',
  updateMessage: '',
  transformName: 'Polish',
  transcriptionProgress: { phase: 'preparing', message: 'Preparing audio', startedAt: 0, updatedAt: 0 },
  audioLevel: 0,
  dockedHidden: false,
};

export const useOverlayStore = create<OverlayStore>()((set) => ({
  ...INITIAL_OVERLAY_STATE,
  setState: (state) => set({ state }),
  setMenuOpen: (menuOpen) => set({ menuOpen }),
  setTranscriptionText: (transcriptionText) => set({ transcriptionText }),
  setTransformName: (transformName) => set({ transformName }),
  setTranscriptionProgress: (transcriptionProgress) => set({ transcriptionProgress }),
  setAudioLevel: (audioLevel) => set({ audioLevel }),
  setDockedHidden: (dockedHidden) => set({ dockedHidden }),
  setUpdatePrompt: ({ title, message }) => set({ updateTitle: title, updateMessage: message, transcriptionText: message }),
}));
