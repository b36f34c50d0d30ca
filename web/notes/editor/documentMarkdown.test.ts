// Writing a long note ahead, a slice per task: once written ahead, writing the note after a key
// renders only the block the key changed, and the text is the editor's own writing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import { noteEditorExtensions } from './extensions';
import { createDocumentMarkdown, writeAheadInSlices, WRITE_AHEAD_SLICE_MS } from './documentMarkdown';

vi.setConfig({ testTimeout: 30_000 });

let editor: Editor;
let steps: Array<() => void>;
let clock: number;
const schedule = (run: () => void) => {
  steps.push(run);
  return () => {
    steps = steps.filter((step) => step !== run);
  };
};
// Counts the blocks written (the writer is called again inside a block for its children); each
// moves the clock on by a millisecond.
const blocksRendered = () => {
  const writer = editor.markdown as unknown as { renderNodeToMarkdown: (...args: unknown[]) => string };
  const render = writer.renderNodeToMarkdown.bind(writer);
  const count = { value: 0 };
  writer.renderNodeToMarkdown = (...args) => {
    if ((args[1] as { type?: string } | undefined)?.type === 'doc') {
      count.value += 1;
      clock += 1;
    }
    return render(...args);
  };
  return count;
};

const note = Array.from({ length: 40 }, (_, i) => `## Part ${i}\n\nWords of part ${i} with **bold**.\n\n- item ${i}\n  - nested ${i}`).join('\n\n');

beforeEach(() => {
  editor = new Editor({ extensions: noteEditorExtensions(''), content: note, contentType: 'markdown' });
  steps = [];
  clock = 0;
});
afterEach(() => editor.destroy());

describe('writing a note ahead', () => {
  it('takes slices until every block is written, and a write afterwards renders only the changed block', () => {
    const rendered = blocksRendered();
    const write = createDocumentMarkdown();
    const done = vi.fn();
    writeAheadInSlices(write, editor, editor.state.doc, done, schedule, () => clock);
    let slices = 0;
    while (steps.length > 0) {
      steps.shift()!();
      slices += 1;
    }
    expect(done).toHaveBeenCalledTimes(1);
    expect(slices).toBeGreaterThanOrEqual(Math.floor(editor.state.doc.childCount / WRITE_AHEAD_SLICE_MS));
    expect(rendered.value).toBe(editor.state.doc.childCount);
    expect(write(editor)).toBe(editor.getMarkdown());

    rendered.value = 0;
    editor.commands.insertContentAt(3, 'x');
    const written = write(editor);
    expect(rendered.value).toBe(1);
    expect(written).toBe(editor.getMarkdown());
  });

  it('stops when told, and a later write still writes the whole note', () => {
    blocksRendered();
    const write = createDocumentMarkdown();
    const done = vi.fn();
    const stop = writeAheadInSlices(write, editor, editor.state.doc, done, schedule, () => clock);
    steps.shift()!();
    stop();
    expect(steps).toEqual([]);
    expect(done).not.toHaveBeenCalled();
    expect(write(editor)).toBe(editor.getMarkdown());
  });
});
