import { describe, expect, it } from 'vitest';
import { wavBase64, wavBytes } from '../testing/audioFixtures';
import { base64ToBlob } from './audioBlob';

describe('base64ToBlob', () => {
  it('decodes standard Base64 into a blob of the type given', async () => {
    const blob = base64ToBlob(wavBase64(5), 'audio/wav');
    expect(blob.type).toBe('audio/wav');
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(wavBytes(5));
  });

  it('fails on text that is not Base64', () => {
    expect(() => base64ToBlob('not base64!', 'audio/wav')).toThrow();
  });
});
