// The building blocks of the main window's settings-like pages: titled cards of rows, a row with
// its title, subtitle and control, and the toggle switch (a check box drawn as a switch).
import { useLayoutEffect, useRef, type ReactNode } from 'react';

export function PageHeading({ children }: { children: ReactNode }) {
  return <h1 className="mb-5 font-display text-3xl italic text-ink">{children}</h1>;
}

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mb-6" aria-label={title}>
      <h2 className="mb-2 px-1 text-xs font-semibold tracking-wide text-muted uppercase">{title}</h2>
      <div className="divide-y divide-line rounded-2xl border border-line bg-panel">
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

// The title side takes what the control leaves and wraps its subtitle; the control moves under
// the title only when the title side would get less than 14rem beside it.
export function Row({ title, subtitle, subtitleTooltip, danger, children, below }: RowProps) {
  return (
    <div className="px-4 py-3">
      <div className="flex flex-wrap items-center justify-between gap-x-3 gap-y-2">
        <div className="min-w-0 flex-[1_1_14rem]">
          <div className={`text-sm font-semibold ${danger ? 'text-danger' : 'text-ink'}`}>{title}</div>
          {subtitle !== undefined && subtitle !== '' && (
            <div className="mt-0.5 text-xs break-words text-muted" title={subtitleTooltip || undefined}>
              {subtitle}
            </div>
          )}
        </div>
        {children !== undefined && <div className="flex max-w-full shrink-0 flex-wrap items-center gap-2">{children}</div>}
      </div>
      {below}
    </div>
  );
}

export function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange(next: boolean): void }) {
  return (
    <label className="relative inline-flex cursor-pointer items-center">
      <input type="checkbox" role="switch" aria-label={label} className="peer sr-only" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span className="h-6 w-11 rounded-full bg-line transition-colors peer-checked:bg-accent peer-focus-visible:ring-2 peer-focus-visible:ring-accent" />
      <span className="pointer-events-none absolute left-0.5 top-0.5 size-5 rounded-full bg-panel shadow transition-transform peer-checked:translate-x-5" />
    </label>
  );
}

export const buttonClass =
  'whitespace-nowrap rounded-lg border border-line bg-panel px-3 py-1.5 text-sm font-semibold text-ink hover:bg-hover disabled:cursor-not-allowed disabled:opacity-50';
export const primaryButtonClass =
  'whitespace-nowrap rounded-lg bg-accent px-3 py-1.5 text-sm font-semibold text-on-accent hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-50';
export const dangerButtonClass =
  'whitespace-nowrap rounded-lg border border-danger bg-panel px-3 py-1.5 text-sm font-semibold text-danger hover:bg-hover';
export const fieldClass =
  'w-full min-w-0 rounded-lg border border-line bg-panel px-3 py-1.5 text-sm text-ink placeholder:text-muted focus:border-accent focus:outline-none';
export const selectClass =
  'max-w-full rounded-lg border border-line bg-panel px-2 py-1.5 text-sm text-ink';

export function RefreshButton({ label, disabled, onClick }: { label: string; disabled: boolean; onClick(): void }) {
  return (
    <button type="button" className={buttonClass} title={label} aria-label={label} disabled={disabled} onClick={onClick}>
      ↻
    </button>
  );
}

export interface SecretInputProps {
  id?: string;
  label?: string;
  value: string;
  placeholder: string;
  onChange(value: string): void;
  onBlur?(value: string): void;
}

// A password field whose text lives only in the element's value property: React would also
// copy a controlled value into the value attribute, where a key does not belong.
export function SecretInput({ id, label, value, placeholder, onChange, onBlur }: SecretInputProps) {
  const input = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (input.current && input.current.value !== value) input.current.value = value;
  }, [value]);
  return (
    <input
      ref={input}
      id={id}
      type="password"
      aria-label={label}
      autoComplete="off"
      spellCheck={false}
      className={fieldClass}
      placeholder={placeholder}
      onChange={(event) => onChange(event.target.value)}
      onBlur={onBlur ? (event) => onBlur(event.target.value) : undefined}
    />
  );
}

export interface ChoiceOption {
  value: string;
  label: string;
}

// A drop-down named by its row; the chosen entry is its tooltip, for when the row is too narrow.
export function Choice({ label, value, options, onChange }: { label: string; value: string; options: readonly ChoiceOption[]; onChange(value: string): void }) {
  return (
    <select aria-label={label} title={options.find((option) => option.value === value)?.label} className={selectClass} value={value} onChange={(event) => onChange(event.target.value)}>
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

// A row whose one control is a switch named by the row's title.
export function SwitchRow({ title, subtitle, checked, onChange }: { title: string; subtitle?: string; checked: boolean; onChange(next: boolean): void }) {
  return (
    <Row title={title} subtitle={subtitle}>
      <Switch label={title} checked={checked} onChange={onChange} />
    </Row>
  );
}
