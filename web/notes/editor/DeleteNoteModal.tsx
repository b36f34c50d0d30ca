// The confirmation before a note is deleted; its sub-notes are kept and move up one level.
import { useEffect, useRef } from 'react';
import { useCloseOnEscape, useFocusTrap } from '../../shared/escape';
import { Icon } from './icons';

export function deleteNoteMessage(childCount: number): string {
  if (childCount === 0) return 'Once deleted it cannot be recovered';
  return `${childCount} subnote${childCount === 1 ? '' : 's'} will be kept and moved up one level.`;
}

interface Props {
  childCount: number;
  onClose(): void;
  onDelete(): void;
}

export function DeleteNoteModal({ childCount, onClose, onDelete }: Props) {
  // Escape cancels, as the Cancel button (which has the focus first) does.
  const cancelButton = useRef<HTMLButtonElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  useCloseOnEscape(true, onClose);
  useFocusTrap(dialog, true);
  useEffect(() => cancelButton.current?.focus(), []);
  return (
    <div className="delete-note-modal absolute inset-0 z-20 flex items-center justify-center bg-black/30">
      <div ref={dialog} role="dialog" aria-modal="true" aria-labelledby="delete-note-title" className="relative w-80 rounded-xl bg-white p-5 shadow-lg">
        <button type="button" aria-label="Close" className="absolute right-3 top-3 rounded-md p-1 hover:bg-neutral-100" onClick={onClose}>
          <Icon name="close" />
        </button>
        <h2 id="delete-note-title" className="mb-2 pr-6 text-base font-semibold">
          Are you sure you want to delete this note?
        </h2>
        <p className="mb-4 text-sm text-neutral-600">{deleteNoteMessage(childCount)}</p>
        <div className="flex justify-end gap-2">
          <button ref={cancelButton} type="button" className="rounded-md px-3 py-1.5 text-sm hover:bg-neutral-100" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="rounded-md bg-red-600 px-3 py-1.5 text-sm text-white hover:bg-red-700" onClick={onDelete}>
            Yes, delete it
          </button>
        </div>
      </div>
    </div>
  );
}
