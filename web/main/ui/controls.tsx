// The building blocks of the main window's settings-like pages: titled cards of rows, a row with
// its title, subtitle and control, and the toggle switch (a check box drawn as a switch).
import type { ReactNode } from 'react';

export function PageHeading({ children }: { children: ReactNode }) {
  return <h1 className="mb-5 text-2xl font-semibold text-neutral-900 dark:text-neutral-50">{children}</h1>;
}

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mb-6" aria-label={title}>
      <h2 className="mb-2 px-1 text-xs font-semibold tracking-wide text-neutral-500 uppercase dark:text-neutral-400">{title}</h2>
      <div className="divide-y divide-neutral-200 rounded-2xl border border-neutral-200 bg-white dark:divide-neutral-800 dark:border-neutral-800 dark:bg-neutral-900">
        {children}
      </div>
    </section>
  );
}

export interface RowProps {
  title: string;
  subtitle?: string;
  // A longer explanation of the subtitle (an error text), shown as its tooltip.
  subtitleTooltip?: string;
  danger?: boolean;
  children?: ReactNode;
  // Controls that need the row's whole width (key editors, forms) go below the title.
  below?: ReactNode;
}

export function Row({ title, subtitle, subtitleTooltip, danger, children, below }: RowProps) {
  return (
    <div className="px-4 py-3">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="min-w-0 flex-1">
          <div className={`text-sm font-semibold ${danger ? 'text-red-600 dark:text-red-400' : 'text-neutral-900 dark:text-neutral-100'}`}>{title}</div>
          {subtitle !== undefined && subtitle !== '' && (
            <div className="mt-0.5 truncate text-xs text-neutral-500 dark:text-neutral-400" title={subtitleTooltip || undefined}>
              {subtitle}
            </div>
          )}
        </div>
        {children !== undefined && <div className="flex shrink-0 items-center gap-2">{children}</div>}
      </div>
      {below}
    </div>
  );
}

export function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange(next: boolean): void }) {
  return (
    <label className="relative inline-flex cursor-pointer items-center">
      <input type="checkbox" role="switch" aria-label={label} className="peer sr-only" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span className="h-6 w-11 rounded-full bg-neutral-300 transition-colors peer-checked:bg-violet-600 peer-focus-visible:ring-2 peer-focus-visible:ring-violet-400 dark:bg-neutral-700 dark:peer-checked:bg-violet-500" />
      <span className="pointer-events-none absolute left-0.5 top-0.5 size-5 rounded-full bg-white shadow transition-transform peer-checked:translate-x-5" />
    </label>
  );
}

export const buttonClass =
  'rounded-lg border border-neutral-300 bg-white px-3 py-1.5 text-sm font-semibold text-neutral-800 hover:bg-neutral-50 disabled:cursor-not-allowed disabled:opacity-50 dark:border-neutral-700 dark:bg-neutral-800 dark:text-neutral-100 dark:hover:bg-neutral-700';
export const primaryButtonClass =
  'rounded-lg bg-violet-600 px-3 py-1.5 text-sm font-semibold text-white hover:bg-violet-700 disabled:cursor-not-allowed disabled:opacity-50';
export const dangerButtonClass =
  'rounded-lg border border-red-300 bg-white px-3 py-1.5 text-sm font-semibold text-red-600 hover:bg-red-50 dark:border-red-800 dark:bg-neutral-800 dark:text-red-400 dark:hover:bg-red-950';
export const fieldClass =
  'w-full rounded-lg border border-neutral-300 bg-white px-3 py-1.5 text-sm text-neutral-900 placeholder:text-neutral-400 focus:border-violet-500 focus:outline-none dark:border-neutral-700 dark:bg-neutral-950 dark:text-neutral-100';
export const selectClass =
  'max-w-56 rounded-lg border border-neutral-300 bg-white px-2 py-1.5 text-sm text-neutral-900 dark:border-neutral-700 dark:bg-neutral-950 dark:text-neutral-100';

export function RefreshButton({ label, disabled, onClick }: { label: string; disabled: boolean; onClick(): void }) {
  return (
    <button type="button" className={buttonClass} title={label} aria-label={label} disabled={disabled} onClick={onClick}>
      ↻
    </button>
  );
}
