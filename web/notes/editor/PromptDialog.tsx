// The format bar's question in the page (an address, an alt text), in the window's own look:
// Enter answers, Escape cancels. The browser's prompt would be titled with the page's address.
import { useEffect, useRef, useState } from 'react';
import { useFocusTrap } from '../../shared/escape';

export interface PromptQuestion {
  message: string;
  initial: string;
  answer(value: string | null): void;
}

export function PromptDialog({ question }: { question: PromptQuestion }) {
  const [value, setValue] = useState(question.initial);
  const input = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLFormElement>(null);
  useFocusTrap(dialog, true);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  return (
    <div className="prompt-dialog fixed inset-0 z-30 flex items-center justify-center bg-black/30" onMouseDown={(event) => event.target === event.currentTarget && question.answer(null)}>
      <form
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby="prompt-dialog-message"
        className="w-96 rounded-xl bg-white p-5 shadow-lg"
        onSubmit={(event) => {
          event.preventDefault();
          question.answer(value);
        }}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          event.preventDefault();
          question.answer(null);
        }}
      >
        <label id="prompt-dialog-message" htmlFor="prompt-dialog-input" className="mb-2 block text-sm font-semibold">
          {question.message}
        </label>
        <input
          ref={input}
          id="prompt-dialog-input"
          value={value}
          onChange={(event) => setValue(event.target.value)}
          className="mb-4 w-full rounded-md border border-neutral-300 px-2 py-1.5 text-sm outline-none focus:border-neutral-500"
        />
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded-md px-3 py-1.5 text-sm hover:bg-neutral-100" onClick={() => question.answer(null)}>
            Cancel
          </button>
          <button type="submit" className="rounded-md bg-neutral-900 px-3 py-1.5 text-sm text-white hover:bg-neutral-700">
            OK
          </button>
        </div>
      </form>
    </div>
  );
}
