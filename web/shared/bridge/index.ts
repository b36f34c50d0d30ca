// The pages' one road to the native side. Outside the desktop program (a plain browser, unit
// tests) the bridge is absent: isInsideApp() is false and calls reject with BridgeAbsentError.
export type { QuilloIpcEvent } from './ipc';
export { BridgeAbsentError, emit, emitTo, invoke, isInsideApp, listen, listenUntilStopped, type UnlistenFn } from './calls';
export { getCurrentWindow, DRAG_REGION_ATTRIBUTE, type PageWindow } from './window';
export { openUrl, saveDialog, type SaveDialogFilter, type SaveDialogOptions } from './dialog';
