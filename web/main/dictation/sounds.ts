// The dictation's short audio cues, decoded once into Web Audio buffers and played from them:
// a cue then starts with the next audio block, where a media element would first build its
// playback (late under load). The audio context sleeps (suspended) once the cues are quiet for a
// while, so an idle page keeps no audio stream running, and wakes for the next cue.
export type SoundName = 'dictation-start' | 'dictation-stop' | 'paste' | 'popo-lock' | 'Notification' | 'achievement';

export const SOUND_NAMES: readonly SoundName[] = ['dictation-start', 'dictation-stop', 'paste', 'popo-lock', 'Notification', 'achievement'];

// How long the context keeps running after the last cue ended.
export const SOUND_IDLE_MS = 4_000;

export interface SoundPlayerOptions {
  createContext?: () => AudioContext;
  fetchClip?: (path: string) => Promise<ArrayBuffer>;
}

async function fetchClip(path: string): Promise<ArrayBuffer> {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path} answered ${response.status}`);
  return response.arrayBuffer();
}

export function createSoundPlayer({ createContext = () => new AudioContext(), fetchClip: fetchBytes = fetchClip }: SoundPlayerOptions = {}) {
  let context: AudioContext | null = null;
  const buffers = new Map<SoundName, Promise<AudioBuffer>>();
  const playing = new Map<SoundName, AudioBufferSourceNode>();
  let sleepTimer: ReturnType<typeof setTimeout> | undefined;

  function audioContext(): AudioContext {
    context ??= createContext();
    return context;
  }

  function decoded(name: SoundName): Promise<AudioBuffer> {
    const cached = buffers.get(name);
    if (cached) return cached;
    const target = audioContext();
    const buffer = fetchBytes(`/sounds/${name}.wav`).then((bytes) => target.decodeAudioData(bytes));
    // A clip that could not be fetched or decoded is tried again on the next play.
    buffer.catch(() => buffers.delete(name));
    buffers.set(name, buffer);
    return buffer;
  }

  function sleepWhenQuiet(): void {
    clearTimeout(sleepTimer);
    sleepTimer = setTimeout(() => {
      if (playing.size === 0 && context?.state === 'running') void context.suspend().catch(() => undefined);
    }, SOUND_IDLE_MS);
  }

  // Decodes every cue ahead of its first use; nothing at all while sounds are off.
  function prepareSounds(enabled: boolean): void {
    if (!enabled) return;
    try {
      void Promise.allSettled(SOUND_NAMES.map(decoded)).then(sleepWhenQuiet);
    } catch (error) {
      console.warn('Failed to initialize sound effect:', SOUND_NAMES[0], error);
    }
  }

  // Wakes a sleeping context ahead of a cue that is about to come (a dictation's start): waking
  // opens a new output stream, tens of milliseconds the cue would otherwise wait for.
  function wakeSounds(enabled: boolean): void {
    if (!enabled || !context) return;
    if (context.state === 'suspended') void context.resume().catch(() => undefined);
    if (playing.size === 0) sleepWhenQuiet();
  }

  // Plays the cue from its start, even when it is still playing; returns at once.
  function playSound(name: SoundName, enabled: boolean): void {
    if (!enabled) return;
    let target: AudioContext;
    let buffer: Promise<AudioBuffer>;
    try {
      target = audioContext();
      buffer = decoded(name);
    } catch (error) {
      console.warn('Failed to initialize sound effect:', name, error);
      return;
    }
    clearTimeout(sleepTimer);
    if (target.state === 'suspended') void target.resume().catch(() => undefined);
    buffer
      .then((clip) => {
        playing.get(name)?.stop();
        const source = target.createBufferSource();
        source.buffer = clip;
        source.connect(target.destination);
        source.onended = () => {
          if (playing.get(name) === source) playing.delete(name);
          if (playing.size === 0) sleepWhenQuiet();
        };
        playing.set(name, source);
        source.start();
      })
      .catch((error) => console.warn(`Failed to play sound ${name}:`, error));
  }

  return { playSound, prepareSounds, wakeSounds };
}

export const { playSound, prepareSounds, wakeSounds } = createSoundPlayer();
