// The transforms tab: automatic enhancement, provider and model, the transform cards with their
// overlay-menu check boxes, and the forms for the user's own transforms. Every change goes
// through applyAndBroadcast, so the overlay and the notes window take it at once.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useProviderModels } from '../../shared/models';
import { applyAndBroadcast, transformsForOverlayMenu, useSettingsStore } from '../../shared/settings';
import type { EnhancementProvider, EnhancementTransform, SettingsState } from '../../shared/settings/types';
import { messageWithoutKey } from '../settings/keyTests';
import { enhancementModelSubtitle, modelToAdopt, pickerOptions, refreshDisabled } from '../settings/modelPickers';
import { Choice, PageHeading, RefreshButton, Row, Section, SwitchRow, buttonClass, fieldClass, primaryButtonClass } from '../ui/controls';

// Every store change of this page, followed by one "enhancement:sync".
const change = (action: (state: SettingsState) => void) => applyAndBroadcast(() => action(useSettingsStore.getState()));

interface TransformFields {
  name: string;
  description: string;
  prompt: string;
}

const PROVIDER_OPTIONS = [
  { value: 'groq', label: 'Groq' },
  { value: 'gemini', label: 'Google Gemini' },
];

const EMPTY_FIELDS: TransformFields = { name: '', description: '', prompt: '' };
const canSave = (fields: TransformFields) => fields.name.trim() !== '' && fields.prompt.trim() !== '';

export function TransformsPage() {
  const enhancementEnabled = useSettingsStore((state) => state.enhancementEnabled);
  const provider: EnhancementProvider = useSettingsStore((state) => (state.enhancementProvider === 'gemini' ? 'gemini' : 'groq'));
  const groqModel = useSettingsStore((state) => state.groqEnhancementModel);
  const geminiModel = useSettingsStore((state) => state.geminiEnhancementModel);
  const transforms = useSettingsStore((state) => state.enhancementTransforms);
  const activeId = useSettingsStore((state) => state.activeEnhancementTransformId);
  const hiddenIds = useSettingsStore((state) => state.hiddenEnhancementTransformIds);
  const apiKey = useSettingsStore((state) => state.apiKey);
  const geminiApiKey = useSettingsStore((state) => state.geminiApiKey);
  const models = useProviderModels(apiKey, geminiApiKey);

  const [createForm, setCreateForm] = useState<TransformFields>(EMPTY_FIELDS);
  const [editing, setEditing] = useState<({ id: string } & TransformFields) | null>(null);
  const editSection = useRef<HTMLDivElement>(null);
  const editedId = editing?.id ?? null;
  // The form sits below the cards: bring it into view when a transform is opened in it.
  useEffect(() => {
    if (editedId !== null) editSection.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, [editedId]);

  const side = provider === 'gemini' ? models.gemini : models.groq;
  const refresh = provider === 'gemini' ? models.refreshGemini : models.refreshGroq;
  const providerName = provider === 'gemini' ? 'Gemini' : 'Groq';
  const model = provider === 'gemini' ? geminiModel : groqModel;
  const options = useMemo(() => pickerOptions(side.catalog.enhancementModels, model, provider), [side.catalog, model, provider]);
  const setModel = (next: string) =>
    change((state) => (provider === 'gemini' ? state.setGeminiEnhancementModel(next) : state.setGroqEnhancementModel(next)));

  const adopted = modelToAdopt(side, side.catalog.enhancementModels, model);
  useEffect(() => {
    if (adopted === null) return;
    change((state) => (provider === 'gemini' ? state.setGeminiEnhancementModel(adopted) : state.setGroqEnhancementModel(adopted)));
  }, [adopted, provider]);

  const inMenu = useMemo(() => new Set(transformsForOverlayMenu(transforms, hiddenIds).map((transform) => transform.id)), [transforms, hiddenIds]);

  // A transform that disappears (deleted here or in another window) takes its edit form along.
  const editedExists = editing !== null && transforms.some((transform) => transform.id === editing.id && !transform.builtin);
  useEffect(() => {
    if (editing !== null && !editedExists) setEditing(null);
  }, [editing, editedExists]);

  const startEdit = (transform: EnhancementTransform) =>
    setEditing({ id: transform.id, name: transform.name, description: transform.description, prompt: transform.prompt ?? '' });

  const create = () => {
    change((state) => state.addCustomEnhancementTransform(createForm));
    setCreateForm(EMPTY_FIELDS);
  };
  const save = () => {
    if (!editing) return;
    const { id, ...fields } = editing;
    change((state) => state.updateCustomEnhancementTransform(id, fields));
    setEditing(null);
  };
  const remove = (id: string) => {
    change((state) => state.deleteCustomEnhancementTransform(id));
    if (editing?.id === id) setEditing(null);
  };

  return (
    <div className="mx-auto w-full max-w-[820px] px-6 pb-10 pt-6 max-[480px]:px-4">
      <PageHeading>Transforms</PageHeading>

      <Section title="Enhancement">
        <SwitchRow title="Auto apply after dictation" subtitle="Uses the selected transform after Whisper finishes" checked={enhancementEnabled} onChange={(value) => change((state) => state.setEnhancementEnabled(value))} />
        <Row title="Enhancement provider" subtitle={provider === 'gemini' ? 'Google Gemini' : 'Groq'}>
          <Choice
            label="Enhancement provider"
            value={provider}
            options={PROVIDER_OPTIONS}
            onChange={(next) => change((state) => state.setEnhancementProvider(next as EnhancementProvider))}
          />
        </Row>
        <Row
          title="Enhancement model"
          subtitle={enhancementModelSubtitle(side.status, providerName, model, options.length)}
          subtitleTooltip={side.error ? messageWithoutKey(side.error, provider === 'gemini' ? geminiApiKey : apiKey) : undefined}
        >
          <Choice label="Enhancement model" value={model} options={options.map((option) => ({ value: option.model, label: option.label }))} onChange={setModel} />
          <RefreshButton label={`Refresh models from ${providerName}`} disabled={refreshDisabled(side.status)} onClick={refresh} />
        </Row>
      </Section>

      <Section title="Transforms">
        <div className="grid grid-cols-1 gap-3 p-4 sm:grid-cols-2">
          {transforms.map((transform) => {
            const active = transform.id === activeId;
            return (
              <div
                key={transform.id}
                data-transform-id={transform.id}
                data-active={active || undefined}
                className={`flex flex-col rounded-xl border p-3 ${
                  active ? 'border-accent bg-accent-soft' : 'border-line'
                }`}
              >
                <button
                  type="button"
                  aria-pressed={active}
                  className="flex flex-1 items-start justify-between gap-2 text-left"
                  onClick={() => change((state) => state.selectEnhancementTransform(transform.id))}
                >
                  <span className="min-w-0">
                    <span className="block text-sm font-semibold text-ink">{transform.name}</span>
                    <span className="mt-0.5 block text-xs text-muted">{transform.description}</span>
                  </span>
                  {active && (
                    <span aria-hidden="true" className="text-accent">
                      ✓
                    </span>
                  )}
                </button>
                <div className="mt-2 flex items-center justify-between gap-2">
                  <label className="flex items-center gap-1.5 text-xs text-muted">
                    <input
                      type="checkbox"
                      checked={inMenu.has(transform.id)}
                      onChange={(event) => {
                        const visible = event.target.checked;
                        change((state) => state.setTransformOverlayVisible(transform.id, visible));
                      }}
                    />
                    Show in overlay menu
                  </label>
                  {!transform.builtin && (
                    <span className="flex gap-1.5">
                      <button type="button" className={buttonClass} onClick={() => startEdit(transform)}>
                        Edit
                      </button>
                      <button type="button" className={buttonClass} onClick={() => remove(transform.id)}>
                        Delete
                      </button>
                    </span>
                  )}
                </div>
              </div>
            );
          })}
        </div>
      </Section>

      <Section title="Create custom transform">
        <Row
          title="Custom prompt"
          subtitle="Saved as a selectable transform in the overlay and notes menu"
          below={
            <TransformForm fields={createForm} onChange={setCreateForm} label="New transform">
              <button type="button" className={primaryButtonClass} disabled={!canSave(createForm)} onClick={create}>
                Create
              </button>
            </TransformForm>
          }
        />
      </Section>

      {editing !== null && editedExists && (
        <div ref={editSection}>
          <Section title="Edit custom transform">
            <Row
              title="Update prompt"
              subtitle="Changes apply anywhere this transform is selected"
              below={
                <TransformForm fields={editing} onChange={(fields) => setEditing({ ...editing, ...fields })} label="Edited transform">
                  <button type="button" className={buttonClass} onClick={() => setEditing(null)}>
                    Cancel
                  </button>
                  <button type="button" className={primaryButtonClass} disabled={!canSave(editing)} onClick={save}>
                    Save
                  </button>
                </TransformForm>
              }
            />
          </Section>
        </div>
      )}
    </div>
  );
}

function TransformForm({
  fields,
  onChange,
  label,
  children,
}: {
  fields: TransformFields;
  onChange(fields: TransformFields): void;
  label: string;
  children: ReactNode;
}) {
  return (
    <div className="mt-2 flex flex-col gap-2" role="group" aria-label={label}>
      <input className={fieldClass} aria-label="Transform name" placeholder="Transform name" value={fields.name} onChange={(event) => onChange({ ...fields, name: event.target.value })} />
      <input
        className={fieldClass}
        aria-label="Short description"
        placeholder="Short description"
        value={fields.description}
        onChange={(event) => onChange({ ...fields, description: event.target.value })}
      />
      <textarea
        className={`${fieldClass} min-h-24`}
        aria-label="Prompt"
        placeholder="Tell the model exactly how to transform the transcript..."
        value={fields.prompt}
        onChange={(event) => onChange({ ...fields, prompt: event.target.value })}
      />
      <div className="flex justify-end gap-2">{children}</div>
    </div>
  );
}
