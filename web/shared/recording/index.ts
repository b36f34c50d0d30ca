// The native recording client of the pages.
export * from './types';
export { listInputDevices, selectInputDevice } from './nativeRecording';
