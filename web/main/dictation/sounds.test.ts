import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SOUND_IDLE_MS, SOUND_NAMES, createSoundPlayer } from './sounds';

// An audio context that records what was asked of it: the clips it decoded, the sources it
// started and stopped, and its running state.
class FakeSource {
  buffer: { clip: string } | null = null;
  onended: (() => void) | null = null;
  started = 0;
  stopped = 0;
  constructor(private readonly context: FakeContext) {}
  connect(target: unknown) {
    if (target !== this.context.destination) throw new Error('not connected to the output');
  }
  start() {
    if (this.context.failStart) throw this.context.failStart;
    this.started += 1;
  }
  stop() {
    this.stopped += 1;
    this.onended?.();
  }
  end() {
    this.onended?.();
  }
}

class FakeContext {
  static made: FakeContext[] = [];
  state: 'running' | 'suspended' = 'running';
  destination = {};
  sources: FakeSource[] = [];
  decoded: string[] = [];
  failStart: unknown = null;
  resumes = 0;
  constructor() {
    FakeContext.made.push(this);
  }
  async decodeAudioData(bytes: ArrayBuffer) {
    const clip = new TextDecoder().decode(bytes);
    this.decoded.push(clip);
    return { clip };
  }
  createBufferSource() {
    const source = new FakeSource(this);
    this.sources.push(source);
    return source;
  }
  async suspend() {
    this.state = 'suspended';
  }
  async resume() {
    this.resumes += 1;
    this.state = 'running';
  }
  // [clip, started, stopped] of each source, in order.
  played() {
    return this.sources.map((source) => [source.buffer?.clip, source.started, source.stopped]);
  }
}

const settle = () => vi.advanceTimersByTimeAsync(0);
let fetched: string[];
let warnings: unknown[][];

const clipOf = async (path: string) => (fetched.push(path), new TextEncoder().encode(path.slice('/sounds/'.length)).buffer);

function player(fetchClip: (path: string) => Promise<ArrayBuffer> = clipOf) {
  return createSoundPlayer({ createContext: () => new FakeContext() as unknown as AudioContext, fetchClip });
}
const context = () => FakeContext.made[0];

beforeEach(() => {
  vi.useFakeTimers();
  FakeContext.made = [];
  fetched = [];
  warnings = [];
  vi.spyOn(console, 'warn').mockImplementation((...args) => void warnings.push(args));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('playSound', () => {
  it('makes no audio context and fetches nothing when sounds are off', async () => {
    const { playSound, prepareSounds } = player();
    prepareSounds(false);
    playSound('dictation-start', false);
    await settle();
    expect(FakeContext.made).toEqual([]);
    expect(fetched).toEqual([]);
  });

  it('decodes each clip once and plays it from the start, a cue still playing starting again', async () => {
    const { playSound } = player();
    playSound('dictation-start', true);
    await settle();
    playSound('dictation-start', true); // the first is still playing
    playSound('Notification', true);
    await settle();
    expect(FakeContext.made).toHaveLength(1);
    expect(fetched).toEqual(['/sounds/dictation-start.wav', '/sounds/Notification.wav']);
    expect(context().decoded).toEqual(['dictation-start.wav', 'Notification.wav']);
    expect(context().played()).toEqual([
      ['dictation-start.wav', 1, 1],
      ['dictation-start.wav', 1, 0],
      ['Notification.wav', 1, 0],
    ]);
  });

  it('decodes every cue ahead of its first use, so a play fetches nothing', async () => {
    const { playSound, prepareSounds } = player();
    prepareSounds(true);
    await settle();
    expect(fetched).toEqual(SOUND_NAMES.map((name) => `/sounds/${name}.wav`));
    playSound('dictation-start', true);
    await settle();
    expect(fetched).toHaveLength(SOUND_NAMES.length);
    expect(context().played()).toEqual([['dictation-start.wav', 1, 0]]);
  });

  it('lets the context sleep once the cues have been quiet a while, and wakes it for the next', async () => {
    const { playSound, prepareSounds } = player();
    prepareSounds(true);
    await settle();
    await vi.advanceTimersByTimeAsync(SOUND_IDLE_MS);
    expect(context().state).toBe('suspended');
    playSound('dictation-start', true);
    await settle();
    expect(context().state).toBe('running');
    expect(context().resumes).toBe(1);
    // Not while a cue plays, nor before the quiet time has passed since it ended.
    await vi.advanceTimersByTimeAsync(2 * SOUND_IDLE_MS);
    expect(context().state).toBe('running');
    context().sources[0].end();
    await vi.advanceTimersByTimeAsync(SOUND_IDLE_MS - 1);
    expect(context().state).toBe('running');
    await vi.advanceTimersByTimeAsync(1);
    expect(context().state).toBe('suspended');
  });

  it('wakes a sleeping context ahead of a cue, and lets it sleep again if none comes', async () => {
    const { playSound, prepareSounds, wakeSounds } = player();
    wakeSounds(true); // no context yet: nothing is made for it
    expect(FakeContext.made).toEqual([]);
    prepareSounds(true);
    await settle();
    await vi.advanceTimersByTimeAsync(SOUND_IDLE_MS);
    wakeSounds(false);
    expect(context().state).toBe('suspended');
    wakeSounds(true);
    await settle();
    expect(context().state).toBe('running');
    await vi.advanceTimersByTimeAsync(SOUND_IDLE_MS);
    expect(context().state).toBe('suspended');
    wakeSounds(true);
    await settle();
    playSound('dictation-start', true);
    await settle();
    expect(context().resumes).toBe(2);
    expect(context().played()).toEqual([['dictation-start.wav', 1, 0]]);
  });

  it('warns when a clip cannot be fetched or played, and fetches a missing clip again next time', async () => {
    let available = false;
    const { playSound } = player(async (path) => {
      if (!available) throw new Error('/sounds/paste.wav answered 404');
      return clipOf(path);
    });
    playSound('paste', true);
    await settle();
    available = true;
    playSound('paste', true);
    await settle();
    context().failStart = new DOMException('the output is gone', 'InvalidStateError');
    playSound('paste', true);
    await settle();
    expect(fetched).toEqual(['/sounds/paste.wav']);
    expect(warnings.map((line) => line[0])).toEqual(['Failed to play sound paste:', 'Failed to play sound paste:']);
    expect(context().played().map(([, started]) => started)).toEqual([1, 0]);
  });

  it('warns when the audio context cannot be made, without failing the caller', () => {
    const { playSound, prepareSounds } = createSoundPlayer({
      createContext: () => {
        throw new Error('no audio');
      },
    });
    expect(() => prepareSounds(true)).not.toThrow();
    expect(() => playSound('achievement', true)).not.toThrow();
    expect(warnings.map((line) => line.slice(0, 2))).toEqual([
      ['Failed to initialize sound effect:', 'dictation-start'],
      ['Failed to initialize sound effect:', 'achievement'],
    ]);
  });
});
