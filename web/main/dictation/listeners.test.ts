// The dictation listeners over the fake bridge: which events are listened to inside and outside
// the desktop program, the newest handler called, and clean-ups that run before a listen resolved.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, settle } from '../../shared/testing/fakeBridge';
import { attachDictationListeners, type DictationHandlers } from './listeners';

const APP_EVENTS = ['overlay:action', 'overlay:record-start', 'overlay:record-stop', 'audio:recording-error', 'audio:device-changed'];

function recordingHandlers(calls: string[], tag = ''): DictationHandlers {
  return {
    handleOverlayAction: ({ action }) => calls.push(`${tag}action:${action}`),
    handleHoldRecordStart: () => calls.push(`${tag}hold-start`),
    handleHoldRecordStop: () => calls.push(`${tag}hold-stop`),
    handleRecordingError: () => calls.push(`${tag}recording-error`),
    handleDeviceChanged: ({ name }) => calls.push(`${tag}device:${name}`),
  };
}

afterEach(() => removeFakeBridge());

describe('dictation listeners', () => {
  it('inside the app: each event reaches the newest handler; detaching removes them all', async () => {
    const bridge = installFakeBridge();
    const calls: string[] = [];
    let handlers = recordingHandlers(calls, 'old ');
    const detach = attachDictationListeners(() => handlers);
    await settle();
    expect(APP_EVENTS.map((event) => bridge.listenerCount(event))).toEqual([1, 1, 1, 1, 1]);
    handlers = recordingHandlers(calls);
    await bridge.emittedVia('overlay:action', { action: 'start' });
    await bridge.emittedVia('overlay:record-start', null);
    await bridge.emittedVia('overlay:record-stop', null);
    await bridge.emittedVia('audio:recording-error', null);
    await bridge.emittedVia('audio:device-changed', { name: 'USB Mic' });
    expect(calls).toEqual(['action:start', 'hold-start', 'hold-stop', 'recording-error', 'device:USB Mic']);
    detach();
    await settle();
    expect(APP_EVENTS.map((event) => bridge.listenerCount(event))).toEqual([0, 0, 0, 0, 0]);
  });

  it('mounted twice, the first clean-up before the listens resolved: one listener each', async () => {
    const bridge = installFakeBridge();
    const calls: string[] = [];
    const first = attachDictationListeners(() => recordingHandlers(calls));
    first();
    attachDictationListeners(() => recordingHandlers(calls));
    await settle();
    expect(APP_EVENTS.map((event) => bridge.listenerCount(event))).toEqual([1, 1, 1, 1, 1]);
    await bridge.emittedVia('overlay:action', { action: 'stop' });
    expect(calls).toEqual(['action:stop']);
  });

  it('outside the app only the device change is tried, and its refusal is caught', async () => {
    const tried: string[] = [];
    const listen = vi.fn(async (event: string) => {
      tried.push(event);
      throw new Error('The desktop bridge is not available');
    });
    const detach = attachDictationListeners(() => recordingHandlers([]), { listen, isInsideApp: () => false });
    await settle();
    expect(tried).toEqual(['audio:device-changed']);
    detach();
  });

  it('a handler that fails is logged, not thrown into the bridge', async () => {
    const bridge = installFakeBridge();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    attachDictationListeners(() => ({ ...recordingHandlers([]), handleHoldRecordStart: async () => Promise.reject(new Error('boom')) }));
    await settle();
    await bridge.emittedVia('overlay:record-start', null);
    await settle();
    expect(errors).toHaveBeenCalledWith('Handling overlay:record-start failed:', expect.any(Error));
  });

  it('each group alone: the recording events, or the device change', async () => {
    const bridge = installFakeBridge();
    const detachRecording = attachDictationListeners(() => recordingHandlers([]), { only: 'recording-events' });
    await settle();
    expect(APP_EVENTS.map((event) => bridge.listenerCount(event))).toEqual([1, 1, 1, 1, 0]);
    const detachDevice = attachDictationListeners(() => recordingHandlers([]), { only: 'device-change' });
    await settle();
    expect(APP_EVENTS.map((event) => bridge.listenerCount(event))).toEqual([1, 1, 1, 1, 1]);
    detachRecording();
    detachDevice();
    await settle();
    expect(APP_EVENTS.map((event) => bridge.listenerCount(event))).toEqual([0, 0, 0, 0, 0]);
  });
});
