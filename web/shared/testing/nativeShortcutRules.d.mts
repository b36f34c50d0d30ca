export function nativeShortcutRefusal(command: string, hotkey: { label: string; code: string; ctrl: boolean; alt: boolean; shift: boolean; meta: boolean }): string | null;
