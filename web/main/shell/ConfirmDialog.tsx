// The main window's one modal confirmation. Only its two buttons and Escape act: the dimmed area
// does nothing, and Escape only cancels, so a stray press never confirms a destructive request.
// Without `onCancel` it is a notice with its one button.
import { useEffect, useRef } from 'react';
import { useCloseOnEscape, useFocusTrap } from '../../shared/escape';

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  isDestructive?: boolean;
  onConfirm: () => void;
  onCancel?: () => void;
}

// What a page asks of the main window to open the dialog; its onConfirm closes the dialog itself.
export interface ConfirmRequest {
  title: string;
  message: string;
  confirmText?: string;
  isDestructive?: boolean;
  onConfirm: () => void;
}

export function ConfirmDialog({
  isOpen,
  title,
  message,
  confirmText = 'OK',
  cancelText = 'Cancel',
  isDestructive = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const cancelButton = useRef<HTMLButtonElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (isOpen) (cancelButton.current ?? confirmButton.current)?.focus();
  }, [isOpen, title]);
  useCloseOnEscape(isOpen && onCancel !== undefined, () => onCancel?.());
  useFocusTrap(dialog, isOpen);
  if (!isOpen) return null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/45 p-6 backdrop-blur-[2px]" data-testid="confirm-backdrop">
      <div
        ref={dialog}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-dialog-title"
        aria-describedby="confirm-dialog-message"
        className="w-full max-w-[400px] rounded-2xl border border-line bg-panel p-6 text-ink shadow-2xl"
      >
        <h2 id="confirm-dialog-title" className="font-semibold text-lg">
          {title}
        </h2>
        <p id="confirm-dialog-message" className="mt-2 text-sm leading-relaxed text-muted">
          {message}
        </p>
        <div className="mt-6 flex gap-3">
          {onCancel && (
            <button ref={cancelButton} type="button" onClick={onCancel} className="flex-1 rounded-xl border border-line bg-surface px-4 py-2.5 text-sm font-semibold hover:bg-hover">
              {cancelText}
            </button>
          )}
          <button
            ref={confirmButton}
            type="button"
            onClick={onConfirm}
            className={`flex-1 rounded-xl px-4 py-2.5 text-sm font-semibold ${isDestructive ? 'bg-danger text-on-danger hover:bg-danger/90' : 'bg-accent text-on-accent hover:bg-accent/90'}`}
          >
            {confirmText}
          </button>
        </div>
      </div>
    </div>
  );
}
