// Drawing the notes page while keys go into the editor. Each draw re-renders the sidebar and the
// tools panel, and the page's renderer reads the caret's place across the whole editor before
// it commits: for a long note that costs more than the key itself. So a list changed by typing
// (or by what typing derives, its rendered HTML) is drawn once the keys pause; any other change,
// and anything that must see the list as it is (a switch of notes), draws it at once.
export interface TypingDraw<T> {
  // A key went into the editor: a held draw waits for the pause after it.
  keyTyped(): void;
  // The list changed; `byTyping`: by the editor's typing or what it derives.
  changed(list: T, byTyping: boolean): void;
  // Draws a held list now.
  flush(): void;
  // Drops a held list (the page is going).
  cancel(): void;
}

export function createTypingDraw<T>(draw: (list: T) => void, pauseMs: number, now: () => number = () => performance.now()): TypingDraw<T> {
  let lastKeyAt = Number.NEGATIVE_INFINITY;
  let held: { list: T } | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stopTimer = () => {
    clearTimeout(timer);
    timer = undefined;
  };
  const flush = () => {
    stopTimer();
    if (!held) return;
    const { list } = held;
    held = undefined;
    draw(list);
  };
  const waitForPause = () => {
    stopTimer();
    timer = setTimeout(flush, Math.max(0, lastKeyAt + pauseMs - now()));
  };
  return {
    keyTyped() {
      lastKeyAt = now();
      if (held) waitForPause();
    },
    changed(list, byTyping) {
      if (byTyping && now() - lastKeyAt < pauseMs) {
        held = { list };
        waitForPause();
        return;
      }
      held = undefined;
      stopTimer();
      draw(list);
    },
    flush,
    cancel() {
      held = undefined;
      stopTimer();
    },
  };
}
