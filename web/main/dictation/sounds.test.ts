import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSoundPlayer } from './sounds';

// An audio element that records what was asked of it.
class FakeAudio {
  static made: FakeAudio[] = [];
  src = '';
  preload = '';
  currentTime = 0;
  plays: number[] = [];
  failPlay: unknown = null;
  constructor() {
    FakeAudio.made.push(this);
  }
  play(): Promise<void> {
    this.plays.push(this.currentTime);
    return this.failPlay ? Promise.reject(this.failPlay) : Promise.resolve();
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
let fetched: string[];
let warnings: unknown[][];

function player(fetchClip = async (path: string) => (fetched.push(path), new Blob(['RIFF'], { type: 'audio/wav' }))) {
  return createSoundPlayer({ createAudio: () => new FakeAudio() as unknown as HTMLAudioElement, fetchClip });
}

beforeEach(() => {
  FakeAudio.made = [];
  fetched = [];
  warnings = [];
  let next = 0;
  URL.createObjectURL = () => `blob:sound/${next++}`;
  vi.spyOn(console, 'warn').mockImplementation((...args) => void warnings.push(args));
});
afterEach(() => vi.restoreAllMocks());

describe('playSound', () => {
  it('makes no element and fetches nothing when sounds are off', async () => {
    const { playSound } = player();
    playSound('dictation-start', false);
    await settle();
    expect(FakeAudio.made).toEqual([]);
    expect(fetched).toEqual([]);
  });

  it('keeps one element per name, plays it from a blob of the clip and restarts it from the beginning', async () => {
    const { playSound } = player();
    playSound('dictation-start', true);
    await settle();
    FakeAudio.made[0].currentTime = 0.12; // still playing
    playSound('dictation-start', true);
    playSound('Notification', true);
    await settle();
    expect(fetched).toEqual(['/sounds/dictation-start.wav', '/sounds/Notification.wav']);
    expect(FakeAudio.made.map((audio) => [audio.src, audio.plays])).toEqual([
      ['blob:sound/0', [0, 0]],
      ['blob:sound/1', [0]],
    ]);
  });

  it('warns when a clip cannot be fetched or played, and fetches a missing clip again next time', async () => {
    let available = false;
    const { playSound } = player(async (path) => {
      fetched.push(path);
      if (!available) throw new Error('/sounds/paste.wav answered 404');
      return new Blob(['RIFF']);
    });
    playSound('paste', true);
    await settle();
    available = true;
    playSound('paste', true);
    await settle();
    FakeAudio.made[1].failPlay = new DOMException('play() was refused', 'NotAllowedError');
    playSound('paste', true);
    await settle();
    expect(fetched).toEqual(['/sounds/paste.wav', '/sounds/paste.wav']);
    expect(warnings.map((line) => line[0])).toEqual(['Failed to play sound paste:', 'Failed to play sound paste:']);
    expect(FakeAudio.made[1].plays).toHaveLength(2);
  });

  it('warns when the element cannot be made, without failing the caller', () => {
    const { playSound } = createSoundPlayer({
      createAudio: () => {
        throw new Error('no audio');
      },
    });
    expect(() => playSound('achievement', true)).not.toThrow();
    expect(warnings[0].slice(0, 2)).toEqual(['Failed to initialize sound effect:', 'achievement']);
  });
});
