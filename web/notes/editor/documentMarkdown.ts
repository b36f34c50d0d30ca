// The Markdown of the editor's document, made block by block: each top-level block keeps its
// Markdown for as long as the block is the same node (the editor's nodes never change in place,
// and a change makes new nodes only along its path), so writing a long note after a key costs
// the changed block and the joining of the rest, not the whole note again. The result is the
// whole-document writing with the note's overrides (noteMarkdown.ts), to the character.
import type { Editor, JSONContent } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { blockListFamily, listWithOtherMarker, writeBlocks } from './noteMarkdown';

interface BlockWriter {
  renderNodeToMarkdown(node: JSONContent, parentNode?: JSONContent, index?: number, level?: number): string;
}

// The library writes a document of empty paragraphs only as no text at all.
function isEmptyOutput(markdown: string): boolean {
  return markdown.replace(/&nbsp;/g, '').replace(/\u00a0/g, '').trim() === '';
}

// Writes the editor's document, or another document of the same editor (the one a note was
// loaded as), sharing what is written of their common blocks.
export function createDocumentMarkdown(): (editor: Editor, doc?: ProseMirrorNode) => string {
  // By block, its Markdown as the first and as the second of two lists one after the other.
  const written = new WeakMap<ProseMirrorNode, { plain?: string; otherMarker?: string }>();
  return (editor, doc = editor.state.doc) => {
    const writer = editor.markdown as unknown as BlockWriter | undefined;
    if (!writer) return '';
    const blocks: ProseMirrorNode[] = [];
    doc.forEach((block) => blocks.push(block));
    const markdown = writeBlocks(
      blocks,
      (block) => block.type.name,
      (block) => block.childCount,
      (block, _index, otherMarker) => {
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
      },
    );
    return isEmptyOutput(markdown) ? '' : markdown;
  };
}
