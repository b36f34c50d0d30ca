// The dictation's short audio cues, one cached audio element per name. Each element plays from
// a blob: address of the clip's bytes, fetched once: the webview does not decode audio served
// from the program's own scheme, but plays the same bytes from a blob.
export type SoundName = 'dictation-start' | 'dictation-stop' | 'paste' | 'popo-lock' | 'Notification' | 'achievement';

export interface SoundPlayerOptions {
  createAudio?: () => HTMLAudioElement;
  fetchClip?: (path: string) => Promise<Blob>;
}

interface CachedSound {
  element: HTMLAudioElement;
  loaded: Promise<void>;
}

async function fetchClip(path: string): Promise<Blob> {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path} answered ${response.status}`);
  return response.blob();
}

export function createSoundPlayer({ createAudio = () => new Audio(), fetchClip: fetchBytes = fetchClip }: SoundPlayerOptions = {}) {
  const cache = new Map<SoundName, CachedSound>();

  function cachedSound(name: SoundName): CachedSound {
    const cached = cache.get(name);
    if (cached) return cached;
    const element = createAudio();
    element.preload = 'auto';
    const loaded = fetchBytes(`/sounds/${name}.wav`).then((clip) => {
      element.src = URL.createObjectURL(clip);
    });
    // A clip that could not be fetched is tried again on the next play.
    loaded.catch(() => cache.delete(name));
    const sound = { element, loaded };
    cache.set(name, sound);
    return sound;
  }

  // Plays the cue from its start, even when it is still playing; returns at once.
  function playSound(name: SoundName, enabled: boolean): void {
    if (!enabled) return;
    let sound: CachedSound;
    try {
      sound = cachedSound(name);
    } catch (error) {
      console.warn('Failed to initialize sound effect:', name, error);
      return;
    }
    sound.loaded
      .then(() => {
        sound.element.currentTime = 0;
        return sound.element.play();
      })
      .catch((error) => console.warn(`Failed to play sound ${name}:`, error));
  }

  return { playSound };
}

export const { playSound } = createSoundPlayer();
