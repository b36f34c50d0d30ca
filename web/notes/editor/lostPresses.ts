// Characters whose press never reached the page. Right after the notes window is shown again,
// WebKitGTK now and then drops a key's press on its way to the page while its release still
// comes: there, a release of a character key with no press before it stands for the character
// typed. Other views hand over every press, and WebView2 gives the newly shown window the
// release of the shortcut's key that showed it: there a lone release stands for nothing.
// A press taken by an input method still comes as a press (its key "Process"), with the key's
// code, so the release finds it.
export interface LostPresses {
  down(event: KeyboardEvent): void;
  // The character whose press was lost, or null when the press came (or it is no character).
  // The release of the key of the shortcut that shows the window (`shortcutCode`, its physical
  // key code) is that shortcut's, its press taken by the desktop: no character.
  up(event: KeyboardEvent, shortcutCode: string | null): string | null;
}

const keyOf = (event: KeyboardEvent) => event.code || event.key;

export function createLostPresses(viewDropsPresses: boolean): LostPresses {
  const held = new Set<string>();
  return {
    down(event) {
      held.add(keyOf(event));
    },
    up(event, shortcutCode) {
      if (held.delete(keyOf(event)) || !viewDropsPresses) return null;
      if (event.ctrlKey || event.altKey || event.metaKey || [...event.key].length !== 1) return null;
      if (shortcutCode !== null && event.code === shortcutCode) return null;
      return event.key;
    },
  };
}
