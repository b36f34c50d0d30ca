import { describe, expect, it } from 'vitest';
import { wavBase64 } from '../testing/audioFixtures';
import { audioFileExtension, estimateBase64Bytes, validateTranscriptionAudio } from './audio';
import { TranscriptionRequestError } from './errors';

const wav = wavBase64(800);

function outcome(run: () => number): number | { category: string; status?: number } {
  try {
    return run();
  } catch (error) {
    if (!(error instanceof TranscriptionRequestError)) throw error;
    return error.status === undefined ? { category: error.category } : { category: error.category, status: error.status };
  }
}

describe('validateTranscriptionAudio', () => {
  it.each([
    ['a codecs parameter after the type', 'audio/wav; codecs=1', {}, 1644],
    ['upper case and blanks in the type', ' Audio/X-WAV ', {}, 1644],
    ['an unsupported type', 'audio/aiff', {}, { category: 'unsupported_audio' }],
    ['63 bytes', 'audio/wav', { byteSize: 63 }, { category: 'empty_audio' }],
    ['64 bytes', 'audio/wav', { byteSize: 64 }, 64],
    ['24 MiB', 'audio/wav', { byteSize: 24 * 1024 * 1024 }, 24 * 1024 * 1024],
    ['24 MiB and one byte', 'audio/wav', { byteSize: 24 * 1024 * 1024 + 1 }, { category: 'audio_too_large', status: 413 }],
    ['a duration of 0', 'audio/wav', { audioDurationSeconds: 0 }, 1644],
    ['a duration of 0.005 s', 'audio/wav', { audioDurationSeconds: 0.005 }, { category: 'audio_too_short' }],
    ['a duration of 0.01 s', 'audio/wav', { audioDurationSeconds: 0.01 }, 1644],
    ['a peak of 0.00001', 'audio/wav', { peakLevel: 0.00001 }, { category: 'silent_audio' }],
    ['a peak of 0.0000101', 'audio/wav', { peakLevel: 0.0000101 }, 1644],
    ['a peak the native side could not measure (null)', 'audio/wav', { peakLevel: null }, 1644],
    ['no peak', 'audio/wav', {}, 1644],
    ['a duration and a size that are null', 'audio/wav', { audioDurationSeconds: null, byteSize: null }, 1644],
    ['a size that is not a number, estimated instead', 'audio/wav', { byteSize: Number.NaN }, 1644],
  ])('%s', (_case, mimeType, facts, expected) => {
    expect(outcome(() => validateTranscriptionAudio(wav, mimeType, facts))).toEqual(expected);
  });

  it('estimates the size from the Base64 text when none is given', () => {
    expect(outcome(() => validateTranscriptionAudio(wavBase64(9), 'audio/wav'))).toEqual({ category: 'empty_audio' });
    expect(outcome(() => validateTranscriptionAudio(wavBase64(10), 'audio/wav'))).toBe(64);
  });

  it('checks the type before the size', () => {
    expect(outcome(() => validateTranscriptionAudio('', 'video/mp4'))).toEqual({ category: 'unsupported_audio' });
  });
});

describe('estimateBase64Bytes', () => {
  it.each([
    ['', 0],
    ['  \n', 0],
    ['QQ==', 1],
    ['QUI=', 2],
    ['QUJD', 3],
    ['QUJD\nREVG', 6],
    ['=', 0],
  ])('%j is %d bytes', (text, bytes) => {
    expect(estimateBase64Bytes(text)).toBe(bytes);
  });
});

describe('audioFileExtension', () => {
  it.each([
    ['audio/wav', 'wav'],
    ['audio/wav;codecs=1', 'wav'],
    ['audio/x-wav', 'wav'],
    ['audio/mpeg', 'mp3'],
    ['audio/x-flac', 'flac'],
    ['audio/webm', 'webm'],
    ['AUDIO/OGG', 'ogg'],
    ['audio/', 'wav'],
    ['audio', 'wav'],
  ])('%s gives %s', (mimeType, extension) => {
    expect(audioFileExtension(mimeType)).toBe(extension);
  });
});
