import { describe, expect, it } from 'vitest';
import { createNativeRecordingClient, formatRecordingDuration, type InvokeCommand } from './nativeRecording';
import type { RecordingResult } from './types';

interface Deferred {
  resolve(value?: unknown): void;
  reject(reason: unknown): void;
}

// A native side whose every call waits until the test answers it, in the order of the calls.
function scriptedNative() {
  const calls: { command: string; args?: Record<string, unknown>; answer: Deferred }[] = [];
  const invoke: InvokeCommand = <T>(command: string, args?: Record<string, unknown>) =>
    new Promise<T>((resolve, reject) => {
      calls.push({ command, args, answer: { resolve: resolve as (value?: unknown) => void, reject } });
    });
  const pending = (command: string) => {
    const call = calls.find((entry) => entry.command === command && !('done' in entry));
    if (!call) throw new Error(`no pending ${command}; calls: ${calls.map((entry) => entry.command).join(', ')}`);
    Object.assign(call, { done: true });
    return call.answer;
  };
  return { calls, invoke, commands: () => calls.map((call) => call.command), pending };
}

const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

const recording = (overrides: Partial<RecordingResult> = {}): RecordingResult => ({
  base64Audio: 'UklGRg==',
  mimeType: 'audio/wav',
  byteSize: 32044,
  peakLevel: 0.5,
  durationSeconds: 1,
  ...overrides,
});

async function startedClient(now = () => 1_000) {
  const native = scriptedNative();
  const client = createNativeRecordingClient({ invoke: native.invoke, now });
  const started = client.startNativeRecording();
  await flush();
  native.pending('start_native_recording').resolve(null);
  await started;
  return { native, client };
}

describe('native recording queue', () => {
  it('a second stop fails with "No recording in progress"', async () => {
    const { native, client } = await startedClient();
    const first = client.stopNativeRecording();
    const second = client.stopNativeRecording();
    await flush();
    native.pending('stop_native_recording').resolve(recording());
    await expect(first).resolves.toMatchObject({ duration: '0:01', durationSeconds: 1 });
    await expect(second).rejects.toThrow('No recording in progress');
    expect(native.commands()).toEqual(['start_native_recording', 'stop_native_recording']);
    expect(client.isNativeRecordingActive()).toBe(false);
  });

  it('a cancel during a native start that succeeds cancels natively twice and fails the start', async () => {
    const native = scriptedNative();
    const client = createNativeRecordingClient({ invoke: native.invoke });
    const start = client.startNativeRecording();
    await flush();
    expect(client.isNativeRecordingActive()).toBe(true);
    const cancel = client.cancelNativeRecording();
    // The cancel goes out at once, while the start is still under way natively.
    expect(native.commands()).toEqual(['start_native_recording', 'cancel_native_recording']);
    native.pending('cancel_native_recording').resolve(null);
    native.pending('start_native_recording').resolve(null);
    await flush();
    expect(native.commands()).toEqual(['start_native_recording', 'cancel_native_recording', 'cancel_native_recording']);
    native.pending('cancel_native_recording').resolve(null);
    await expect(start).rejects.toMatchObject({ name: 'AbortError', message: 'Recording cancelled' });
    await expect(cancel).resolves.toBeNull();
    expect(client.isNativeRecordingActive()).toBe(false);
  });

  it('a cancel before a queued start has begun fails the start without calling the native side for it', async () => {
    const { native, client } = await startedClient();
    const stop = client.stopNativeRecording();
    const start = client.startNativeRecording();
    const cancel = client.cancelNativeRecording();
    await flush();
    native.pending('stop_native_recording').resolve(recording());
    native.pending('cancel_native_recording').resolve(null);
    await stop;
    await expect(start).rejects.toMatchObject({ name: 'AbortError', message: 'Recording cancelled' });
    await expect(cancel).resolves.toBeNull();
    // The cancel went out at once, ahead of the queued stop; the queued start never called out.
    expect(native.commands()).toEqual(['start_native_recording', 'cancel_native_recording', 'stop_native_recording']);
  });

  it('a failed start passes the native sentence on and later steps still run', async () => {
    const native = scriptedNative();
    const client = createNativeRecordingClient({ invoke: native.invoke });
    const failing = client.startNativeRecording();
    const next = client.startNativeRecording();
    await flush();
    native.pending('start_native_recording').reject('No microphone was found.');
    await expect(failing).rejects.toBe('No microphone was found.');
    expect(client.isNativeRecordingActive()).toBe(true);
    await flush();
    native.pending('start_native_recording').resolve(null);
    await expect(next).resolves.toBeUndefined();
    expect(client.isNativeRecordingActive()).toBe(true);
  });

  it('a cancel is sent while a stop is still pending and settles after it', async () => {
    const { native, client } = await startedClient();
    const stop = client.stopNativeRecording();
    await flush();
    const cancel = client.cancelNativeRecording();
    expect(native.commands()).toEqual(['start_native_recording', 'stop_native_recording', 'cancel_native_recording']);
    let cancelSettled = false;
    void cancel.then(() => (cancelSettled = true));
    native.pending('cancel_native_recording').resolve(null);
    await flush();
    expect(cancelSettled).toBe(false);
    native.pending('stop_native_recording').reject('Recording is empty. Speak for a moment and try again.');
    await expect(stop).rejects.toBe('Recording is empty. Speak for a moment and try again.');
    await expect(cancel).resolves.toBeNull();
    expect(client.isNativeRecordingActive()).toBe(false);
  });

  it('a failed native cancel is handled at once and reported by the cancel when its turn comes', async () => {
    const { native, client } = await startedClient();
    const stop = client.stopNativeRecording();
    await flush();
    const cancel = client.cancelNativeRecording();
    native.pending('cancel_native_recording').reject('sending on a closed channel');
    // Left alone for a while: an unhandled rejection would fail this test run.
    await new Promise((resolve) => setTimeout(resolve, 5));
    native.pending('stop_native_recording').resolve(recording());
    await stop;
    await expect(cancel).rejects.toBe('sending on a closed channel');
    expect(client.isNativeRecordingActive()).toBe(false);
  });

  it('a start while a recording is still open cancels that one natively first', async () => {
    const { native, client } = await startedClient();
    const start = client.startNativeRecording();
    await flush();
    native.pending('cancel_native_recording').resolve(null);
    await flush();
    native.pending('start_native_recording').resolve(null);
    await start;
    expect(native.commands()).toEqual(['start_native_recording', 'cancel_native_recording', 'start_native_recording']);
    expect(client.isNativeRecordingActive()).toBe(true);
  });

  it('a start whose cancel of the open recording fails passes that failure on and stays idle', async () => {
    const { native, client } = await startedClient();
    const start = client.startNativeRecording();
    await flush();
    native.pending('cancel_native_recording').reject('timed out waiting on channel');
    await expect(start).rejects.toBe('timed out waiting on channel');
    expect(native.commands()).toEqual(['start_native_recording', 'cancel_native_recording']);
    expect(client.isNativeRecordingActive()).toBe(false);
  });
});

describe('stopped recordings', () => {
  it.each([
    ['the native duration', { durationSeconds: 7.9 }, 5_000, '0:07', 7.9],
    ['the measured time without a native duration (125.9 s)', { durationSeconds: undefined }, 125_900, '2:05', 125.9],
    ['the measured time when the native duration is null', { durationSeconds: null }, 3_000, '0:03', 3],
    ['never below zero when the clock went back', { durationSeconds: undefined }, -500, '0:00', 0],
  ])('%s', async (_case, fields, elapsedMs, duration, durationSeconds) => {
    let clock = 10_000;
    const { native, client } = await startedClient(() => clock);
    const stop = client.stopNativeRecording();
    await flush();
    clock += elapsedMs;
    native.pending('stop_native_recording').resolve(recording({ ...fields, peakLevel: null }));
    const audio = await stop;
    expect(audio).toEqual({ base64Audio: 'UklGRg==', mimeType: 'audio/wav', duration, durationSeconds, byteSize: 32044, peakLevel: null });
    expect(Object.keys(audio)).toEqual(['base64Audio', 'mimeType', 'duration', 'durationSeconds', 'byteSize', 'peakLevel']);
  });

  it.each([
    [0, 7_000, '0:07'],
    [0, 125_900, '2:05'],
    [0, 3_700_000, '61:40'],
    [1_000, 1_999, '0:00'],
    [5_000, 0, '0:00'],
  ])('formatRecordingDuration(%d, %d) is %s', (start, end, text) => {
    expect(formatRecordingDuration(start, end)).toBe(text);
  });
});

describe('microphone commands', () => {
  it('the permission probe answers granted or denied', async () => {
    const native = scriptedNative();
    const client = createNativeRecordingClient({ invoke: native.invoke });
    const granted = client.requestNativeAudioPermission();
    native.pending('prepare_native_audio').resolve(null);
    await expect(granted).resolves.toBe('granted');
    const denied = client.requestNativeAudioPermission();
    native.pending('prepare_native_audio').reject('No input device is available.');
    await expect(denied).resolves.toBe('denied');
  });

  it('lists and selects devices outside the queue, passing failures on', async () => {
    const { native, client } = await startedClient();
    const devices = client.listInputDevices();
    const select = client.selectInputDevice('USB Microphone');
    expect(native.calls.slice(1).map(({ command, args }) => ({ command, args }))).toEqual([
      { command: 'list_input_devices', args: undefined },
      { command: 'set_input_device', args: { name: 'USB Microphone' } },
    ]);
    const list = [{ id: 'USB Microphone', name: 'USB Microphone', isDefault: false, isSelected: true }];
    native.pending('list_input_devices').resolve(list);
    native.pending('set_input_device').reject('Stop recording before changing microphones.');
    await expect(devices).resolves.toEqual(list);
    await expect(select).rejects.toBe('Stop recording before changing microphones.');
  });
});
