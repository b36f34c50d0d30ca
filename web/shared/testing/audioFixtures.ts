// Small recordings in the native side's form: 16 kHz mono 16-bit PCM WAV, in Base64.
export function wavBytes(sampleCount: number, amplitude = 0.25): Uint8Array {
  const data = sampleCount * 2;
  const bytes = new Uint8Array(44 + data);
  const view = new DataView(bytes.buffer);
  const ascii = (offset: number, text: string) => [...text].forEach((char, index) => (bytes[offset + index] = char.charCodeAt(0)));
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + data, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 16000, true);
  view.setUint32(28, 32000, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, data, true);
  for (let index = 0; index < sampleCount; index += 1) {
    view.setInt16(44 + index * 2, Math.round(Math.sin((2 * Math.PI * 440 * index) / 16000) * amplitude * 32767), true);
  }
  return bytes;
}

export function wavBase64(sampleCount: number, amplitude?: number): string {
  let binary = '';
  for (const byte of wavBytes(sampleCount, amplitude)) binary += String.fromCharCode(byte);
  return btoa(binary);
}
