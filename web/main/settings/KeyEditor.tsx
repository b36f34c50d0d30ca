// One API key editor of the settings page: a password field, "Paste" and "Test & Save", and the
// status line. Its text, status and message are the page's own and start afresh with the page.
import { useCallback, useRef, useState } from 'react';
import { Row, SecretInput, buttonClass, primaryButtonClass } from '../ui/controls';
import { pastedKey, type KeyEditorState, type KeyProvider, type ReportKeyState } from './keyTests';

export interface KeyEditorProps {
  title: string;
  subtitle: string;
  placeholder: string;
  provider: KeyProvider;
  initialText: string;
  readClipboard(): Promise<string>;
  test(fieldText: string, report: ReportKeyState): Promise<void>;
}

const STATUS_CLASS: Record<KeyEditorState['status'], string> = {
  idle: 'text-muted',
  testing: 'text-muted',
  valid: 'text-success',
  invalid: 'text-danger',
};

export function KeyEditor({ title, subtitle, placeholder, provider, initialText, readClipboard, test }: KeyEditorProps) {
  const [state, setState] = useState<KeyEditorState>({ text: initialText, status: 'idle', message: '' });
  const [testing, setTesting] = useState(false);
  const running = useRef(false);
  const report = useCallback<ReportKeyState>((patch) => setState((shown) => ({ ...shown, ...patch })), []);

  const onTest = async () => {
    if (running.current) return;
    running.current = true;
    setTesting(true);
    try {
      await test(state.text, report);
    } finally {
      running.current = false;
      setTesting(false);
    }
  };

  const onPaste = async () => {
    const patch = await pastedKey(provider, readClipboard);
    if (patch) report(patch);
  };

  const fieldId = `key-field-${provider}`;
  return (
    <Row
      title={title}
      subtitle={subtitle}
      below={
        <div className="mt-2">
          <div className="flex gap-2">
            <SecretInput
              id={fieldId}
              label={title}
              placeholder={placeholder}
              value={state.text}
              onChange={(text) => setState({ text, status: 'idle', message: '' })}
            />
            <button type="button" className={buttonClass} onClick={() => void onPaste()}>
              Paste
            </button>
            <button type="button" className={primaryButtonClass} disabled={testing || state.text.trim() === ''} onClick={() => void onTest()}>
              {testing ? 'Testing' : 'Test & Save'}
            </button>
          </div>
          {state.message !== '' && (
            <p role="status" data-status={state.status} className={`mt-1.5 text-xs ${STATUS_CLASS[state.status]}`}>
              {state.message}
            </p>
          )}
        </div>
      }
    />
  );
}
