// The format bar: every button acts on mouse-down with the default prevented, so the editor
// keeps its focus and selection. Its flags come from one selector over the editor's state; the
// link and image buttons ask in the page's own dialog.
import { useState } from 'react';
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import { primaryModifierLabel } from '../../shared/hotkeys';
import { FORMAT_BAR, formatFlagsOf, type PromptAnswer } from './formatBar';
import { Icon } from './icons';
import { PromptDialog, type PromptQuestion } from './PromptDialog';

export function FormatBar({ editor }: { editor: Editor | null }) {
  const flags = useEditorState({ editor, selector: ({ editor: current }) => formatFlagsOf(current) }) ?? formatFlagsOf(null);
  const modifier = primaryModifierLabel();
  const [question, setQuestion] = useState<(PromptQuestion & { id: number }) | null>(null);
  const ask: PromptAnswer = (message, initial = '') =>
    new Promise((resolve) =>
      setQuestion((previous) => ({
        id: (previous?.id ?? 0) + 1,
        message,
        initial,
        answer: (value) => {
          setQuestion(null);
          resolve(value);
        },
      })),
    );
  return (
    <>
      {question && <PromptDialog key={question.id} question={question} />}
      <div role="toolbar" aria-label="Formatting" className="format-bar flex flex-wrap items-center gap-1 border-t border-neutral-200 px-3 py-2">
        {FORMAT_BAR.map((entry, index) => {
          if (entry === 'divider') return <span key={`divider-${index}`} className="mx-1 h-5 w-px bg-neutral-300" aria-hidden="true" />;
          const title = entry.title(modifier);
          const active = entry.flag ? flags[entry.flag] : false;
          return (
            <button
              key={title}
              type="button"
              title={title}
              aria-label={title}
              aria-pressed={active}
              className={`format-button flex h-7 min-w-7 items-center justify-center rounded-md px-1.5 text-sm ${active ? 'is-active bg-neutral-900 text-white' : 'hover:bg-neutral-200'}`}
              onMouseDown={(event) => {
                event.preventDefault();
                if (editor && !editor.isDestroyed) void entry.run(editor, ask);
              }}
            >
              {typeof entry.face === 'string' ? entry.face : <Icon name={entry.face.icon} />}
            </button>
          );
        })}
      </div>
    </>
  );
}
