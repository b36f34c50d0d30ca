// The help tab: how the product works with the user's current shortcut labels, the support
// contact and where a speech provider key is made.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { PRODUCT_LINKS, mailtoAddress, openExternalOnClick } from '../../shared/links';
import { useSettingsStore } from '../../shared/settings';
import type { SettingsStore } from '../../shared/settings/store';
import { KeyIcon, MailIcon } from '../shell/icons';

export const COPIED_LABEL_MS = 2_000;

function Key({ children }: { children: ReactNode }) {
  return <code className="rounded-md border border-line bg-code px-1.5 py-0.5 font-sans font-bold text-[0.92em] text-ink">{children}</code>;
}

function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mt-6 rounded-2xl border border-line bg-panel p-6" aria-label={title}>
      <h2 className="font-semibold text-lg text-ink">{title}</h2>
      {children}
    </section>
  );
}

export function HelpPage({ store = useSettingsStore, writeClipboard = (text) => navigator.clipboard.writeText(text) }: { store?: SettingsStore; writeClipboard?: (text: string) => Promise<void> }) {
  const toggle = useStore(store, (state) => state.hotkey.label);
  const hold = useStore(store, (state) => state.holdRecordHotkey.label);
  const polish = useStore(store, (state) => state.polishHotkey.label);
  const paste = useStore(store, (state) => state.pasteRecentHotkey.label);
  const notes = useStore(store, (state) => state.notesHotkey.label);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const copyAddress = async () => {
    try {
      await writeClipboard(PRODUCT_LINKS.supportEmail);
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_LABEL_MS);
  };

  return (
    <div className="mx-auto w-full max-w-[820px] px-6 pb-10 pt-6 text-ink max-[480px]:px-4">
      <h1 className="font-display italic text-3xl">Help &amp; Guide</h1>
      <p className="mt-2 text-[15px] leading-relaxed text-muted">
        Quillo records short dictations, transcribes them with Whisper, optionally polishes the text, and pastes the result into the app you were using.
      </p>
      <Card title="How Quillo Works">
        <p className="mt-3 text-[15px] leading-relaxed">
          Quillo is designed to be invisible until you need it. Simply focus on any application where you want to type, and press <Key>{toggle}</Key> to start dictating. Speak
          naturally—when you're done, press <Key>{toggle}</Key> again. Quillo will accurately transcribe your speech using Whisper and paste the text directly where your cursor is.
        </p>
        <ul className="mt-4 list-disc space-y-2 pl-5 text-[15px] leading-relaxed">
          <li>
            <strong>Hold to Record:</strong> You can also hold <Key>{hold}</Key> to record, and release to finish.
          </li>
          <li>
            <strong>AI Polish:</strong> Press <Key>{polish}</Key> to rewrite your text (e.g. make it professional, casual, or summarize it).
          </li>
          <li>
            <strong>Paste Recent:</strong> Press <Key>{paste}</Key> to paste your last successful dictation again.
          </li>
          <li>
            <strong>Overlay Controls:</strong> Right-click the Quillo overlay pill for quick access to history, notes (<Key>{notes}</Key>), and temporary hiding.
          </li>
        </ul>
      </Card>
      <Card title="Contact Support">
        <p className="mt-3 text-[15px] leading-relaxed">
          If you need help, have a feature request, or want to report a bug, please email us directly. We try to respond to all inquiries within 24 hours.
        </p>
        <div className="mt-4 flex flex-wrap items-center gap-3 rounded-xl border border-line bg-surface p-4">
          <MailIcon className="text-muted" />
          <div className="min-w-0 flex-1">
            <div className="text-[11px] font-semibold tracking-wider text-muted">DIRECT EMAIL</div>
            <a href={mailtoAddress(PRODUCT_LINKS.supportEmail)} onClick={openExternalOnClick(mailtoAddress(PRODUCT_LINKS.supportEmail))} className="break-all font-semibold text-accent hover:underline">
              {PRODUCT_LINKS.supportEmail}
            </a>
          </div>
          <button type="button" onClick={() => void copyAddress()} className="rounded-lg border border-line bg-panel px-3.5 py-1.5 text-sm font-semibold hover:bg-hover">
            {copied ? 'Copied!' : 'Copy'}
          </button>
        </div>
      </Card>
      <section className="mt-6 flex flex-wrap items-center gap-4 rounded-2xl bg-accent-soft p-6" aria-label="Need a Groq API key?">
        <KeyIcon className="text-accent" size={22} />
        <div className="min-w-0 flex-1">
          <h2 className="font-semibold text-lg">Need a Groq API key?</h2>
          <p className="mt-1 text-sm leading-relaxed text-muted">
            Create or rotate your Whisper key in the Groq console, then paste it into Settings. Quillo stores the key locally on this machine.
          </p>
        </div>
        <a
          href={PRODUCT_LINKS.keyConsole}
          target="_blank"
          rel="noreferrer noopener"
          onClick={openExternalOnClick(PRODUCT_LINKS.keyConsole)}
          className="rounded-xl bg-accent px-4 py-2 text-sm font-semibold text-on-accent hover:bg-accent/90"
        >
          Configure Groq Keys
        </a>
      </section>
    </div>
  );
}
