// The Markdown of the editor's document, made block by block: each top-level block keeps its
// Markdown for as long as the block is the same node (the editor's nodes never change in place,
// and a change makes new nodes only along its path), so writing a long note after a key costs
// the changed block and the joining of the rest, not the whole note again. The result is the
// whole-document writing with the note's overrides (noteMarkdown.ts), to the character.
import type { Editor, JSONContent } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { nextTask, type Schedule } from './documentLoad';
import { blockListFamily, listWithOtherMarker, writeBlocks } from './noteMarkdown';

interface BlockWriter {
  renderNodeToMarkdown(node: JSONContent, parentNode?: JSONContent, index?: number, level?: number): string;
}

// The library writes a document of empty paragraphs only as no text at all.
function isEmptyOutput(markdown: string): boolean {
  return markdown.replace(/&nbsp;/g, '').replace(/\u00a0/g, '').trim() === '';
}

export interface DocumentMarkdown {
  // Writes the editor's document, or another document of the same editor (the one a note was
  // loaded as), sharing what is written of their common blocks.
  (editor: Editor, doc?: ProseMirrorNode): string;
  // Writes the blocks of a document not written yet, from the first, for as long as `goOn`
  // allows (asked between blocks); true once every block is written. A long note written ahead
  // so, a slice per task, is then written whole at the cost of the blocks changed since.
  writeAhead(editor: Editor, doc: ProseMirrorNode, goOn: () => boolean): boolean;
}

export function createDocumentMarkdown(): DocumentMarkdown {
  // By block, its Markdown as the first and as the second of two lists one after the other.
  const written = new WeakMap<ProseMirrorNode, { plain?: string; otherMarker?: string }>();
  const blockMarkdown = (writer: BlockWriter, block: ProseMirrorNode, otherMarker: boolean) => {
    let entry = written.get(block);
    if (!entry) {
      entry = {};
      written.set(block, entry);
    }
    const key = otherMarker ? 'otherMarker' : 'plain';
    let text = entry[key];
    if (text === undefined) {
      text = writer.renderNodeToMarkdown(block.toJSON() as JSONContent, { type: 'doc', content: [] }, 0, 0);
      const family = blockListFamily(block.type.name);
      if (otherMarker && family) text = listWithOtherMarker(text, family);
      entry[key] = text;
    }
    return text;
  };
  // Where writing ahead goes on in the document it last wrote ahead.
  let ahead: { doc: ProseMirrorNode; next: number } | null = null;
  const write = (editor: Editor, doc: ProseMirrorNode = editor.state.doc) => {
    const writer = editor.markdown as unknown as BlockWriter | undefined;
    if (!writer) return '';
    const blocks: ProseMirrorNode[] = [];
    doc.forEach((block) => blocks.push(block));
    const markdown = writeBlocks(
      blocks,
      (block) => block.type.name,
      (block) => block.childCount,
      (block, _index, otherMarker) => blockMarkdown(writer, block, otherMarker),
    );
    return isEmptyOutput(markdown) ? '' : markdown;
  };
  write.writeAhead = (editor: Editor, doc: ProseMirrorNode, goOn: () => boolean) => {
    const writer = editor.markdown as unknown as BlockWriter | undefined;
    if (!writer) return true;
    if (ahead?.doc !== doc) ahead = { doc, next: 0 };
    const state = ahead;
    // The plain form is the one written for all but the second of two lists in a row, which is
    // rare and written when it is met.
    while (state.next < doc.childCount) {
      if (!goOn()) return false;
      blockMarkdown(writer, doc.child(state.next), false);
      state.next += 1;
    }
    ahead = null;
    return true;
  };
  return write;
}

// A slice of writing ahead: short, so that keys and paints between two slices wait for little.
export const WRITE_AHEAD_SLICE_MS = 8;

// Writes a document ahead a slice per task, then runs `done`; the function returned stops it.
export function writeAheadInSlices(
  write: DocumentMarkdown,
  editor: Editor,
  doc: ProseMirrorNode,
  done: () => void,
  schedule: Schedule = nextTask,
  now: () => number = () => performance.now(),
): () => void {
  let cancel = () => {};
  let stopped = false;
  const slice = () => {
    if (stopped || editor.isDestroyed) return;
    const end = now() + WRITE_AHEAD_SLICE_MS;
    if (write.writeAhead(editor, doc, () => now() < end)) done();
    else cancel = schedule(slice);
  };
  cancel = schedule(slice);
  return () => {
    stopped = true;
    cancel();
  };
}
