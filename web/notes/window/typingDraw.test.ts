import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTypingDraw } from './typingDraw';

const PAUSE = 300;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setUp() {
  const drawn: string[] = [];
  const draw = createTypingDraw<string>((list) => drawn.push(list), PAUSE, () => Date.now());
  return { drawn, draw };
}

describe('drawing the page while keys go into the editor', () => {
  it('a change not made by typing, or typing after the keys paused, is drawn at once', () => {
    const { drawn, draw } = setUp();
    draw.changed('created', false);
    draw.keyTyped();
    draw.changed('title', false);
    vi.advanceTimersByTime(PAUSE);
    draw.changed('typed after the pause', true);
    expect(drawn).toEqual(['created', 'title', 'typed after the pause']);
  });

  it('typing reported while keys come is drawn once, newest list, a pause after the last key', () => {
    const { drawn, draw } = setUp();
    draw.keyTyped();
    draw.changed('first report', true);
    vi.advanceTimersByTime(200);
    draw.keyTyped();
    draw.changed('second report', true);
    vi.advanceTimersByTime(200);
    draw.keyTyped();
    vi.advanceTimersByTime(PAUSE - 1);
    expect(drawn).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(drawn).toEqual(['second report']);
    vi.advanceTimersByTime(PAUSE * 10);
    expect(drawn).toEqual(['second report']);
  });

  it('another change drawn meanwhile takes the held one\'s place: an older list is never drawn after it', () => {
    const { drawn, draw } = setUp();
    draw.keyTyped();
    draw.changed('typed', true);
    draw.changed('replaced by a load', false);
    vi.advanceTimersByTime(PAUSE * 2);
    expect(drawn).toEqual(['replaced by a load']);
  });

  it('flush draws a held list at once (a switch of notes); cancel drops it', () => {
    const { drawn, draw } = setUp();
    draw.flush();
    draw.keyTyped();
    draw.changed('typed', true);
    draw.flush();
    expect(drawn).toEqual(['typed']);
    draw.keyTyped();
    draw.changed('typed again', true);
    draw.cancel();
    vi.advanceTimersByTime(PAUSE * 2);
    expect(drawn).toEqual(['typed']);
  });
});
