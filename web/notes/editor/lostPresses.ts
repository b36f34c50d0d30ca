// Characters whose press never reached the page. Right after the notes window is shown again,
// WebKitGTK now and then drops a key's press on its way to the page while its release still
// comes: a release of a character key with no press before it stands for the character typed.
// A press taken by an input method still comes as a press (its key "Process"), with the key's
// code, so the release finds it.
export interface LostPresses {
  down(event: KeyboardEvent): void;
  // The character whose press was lost, or null when the press came (or it is no character).
  up(event: KeyboardEvent): string | null;
}

const keyOf = (event: KeyboardEvent) => event.code || event.key;

export function createLostPresses(): LostPresses {
  const held = new Set<string>();
  return {
    down(event) {
      held.add(keyOf(event));
    },
    up(event) {
      if (held.delete(keyOf(event))) return null;
      if (event.ctrlKey || event.altKey || event.metaKey || [...event.key].length !== 1) return null;
      return event.key;
    },
  };
}
