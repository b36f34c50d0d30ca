// The dictation's page clients as the main window loads them, reachable from the browser test.
import { loadRecordingAudio, saveRecordingAudio } from '../../main/dictation/recordedAudioStore';
import { createSoundPlayer, type SoundName } from '../../main/dictation/sounds';
import { wavBase64 } from '../../shared/testing/audioFixtures';
import { transcribeAudio, type TranscriptionOptions } from '../../shared/transcription';

const elements = new Map<string, HTMLAudioElement>();
let lastName = '';
const { playSound } = createSoundPlayer({
  createAudio: () => {
    const element = new Audio();
    elements.set(lastName, element);
    return element;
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
  // Resolves once the element has really played part of its clip.
  played(name: string): Promise<{ played: number; duration: number; src: string }> {
    return new Promise((resolve, reject) => {
      const started = Date.now();
      const check = () => {
        const element = elements.get(name);
        if (element?.error) return reject(new Error(`media error ${element.error.code}: ${element.error.message}`));
        if (element && element.played.length > 0 && element.currentTime > 0) {
          return resolve({ played: element.played.end(0), duration: element.duration, src: element.src });
        }
        if (Date.now() - started > 10_000) return reject(new Error('the sound did not play'));
        setTimeout(check, 20);
      };
      check();
    });
  },
};

Object.assign(window, { dictationPage: page });
document.body.dataset.ready = 'true';
