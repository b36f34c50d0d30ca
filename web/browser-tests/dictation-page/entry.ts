// The dictation's page clients as the main window loads them, reachable from the browser test.
import { loadRecordingAudio, saveRecordingAudio } from '../../main/dictation/recordedAudioStore';
import { createSoundPlayer, type SoundName } from '../../main/dictation/sounds';
import { wavBase64 } from '../../shared/testing/audioFixtures';
import { transcribeAudio, type TranscriptionOptions } from '../../shared/transcription';

// Each cue started, with what its audio context had played when it ended.
const cues = new Map<string, { duration: number; playedUntil: number; state: AudioContextState } | null>();
let lastName = '';
const { playSound } = createSoundPlayer({
  createContext: () => {
    const context = new AudioContext();
    const createBufferSource = context.createBufferSource.bind(context);
    context.createBufferSource = () => {
      const source = createBufferSource();
      const name = lastName;
      cues.set(name, null);
      source.addEventListener('ended', () => cues.set(name, { duration: source.buffer?.duration ?? 0, playedUntil: context.currentTime, state: context.state }));
      return source;
    };
    return context;
  },
});

async function failureOf(run: Promise<unknown>) {
  try {
    await run;
    return null;
  } catch (error) {
    const { name, message, category, status } = error as { name: string; message: string; category?: string; status?: number };
    return { name, message, category, status };
  }
}

const page = {
  transcribe: (key: string, options: Omit<TranscriptionOptions, 'signal' | 'onProgress'>) =>
    transcribeAudio(wavBase64(1600), 'audio/wav', key, options),
  transcriptionFailure: (key: string) => failureOf(transcribeAudio(wavBase64(1600), 'audio/wav', key, {})),
  saveRecordingAudio,
  loadRecordingAudio,
  play(name: SoundName) {
    lastName = name;
    playSound(name, true);
  },
  // Resolves once the cue has played to its end, its context's clock past the clip's length.
  played(name: string): Promise<{ duration: number; playedUntil: number; state: AudioContextState }> {
    return new Promise((resolve, reject) => {
      const started = Date.now();
      const check = () => {
        const cue = cues.get(name);
        if (cue) return resolve(cue);
        if (Date.now() - started > 10_000) return reject(new Error(cues.has(name) ? 'the cue did not end' : 'the cue did not start'));
        setTimeout(check, 20);
      };
      check();
    });
  },
};

Object.assign(window, { dictationPage: page });
document.body.dataset.ready = 'true';
