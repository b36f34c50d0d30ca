export { downloadBlob, saveFileWithDialog, writeFileThroughBridge, type FileToSave } from './saveFile';
