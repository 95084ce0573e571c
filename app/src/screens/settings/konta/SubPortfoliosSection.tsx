import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useId, useRef, useState } from 'react';
import type { SubPortfolioInput } from '../../../lib/accounts/accounts';
import { useSubPortfolios } from '../../../lib/accounts/hooks';
import type { SubPortfolioRecord } from '../../../lib/db/schema';
import { Button } from '../../../ui/kit/Button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/kit/Dialog';
import { Input } from '../../../ui/kit/Input';
import { Label } from '../../../ui/kit/Label';
import { checkWithRefusal, messagesAfterChange, refusalOf, type AccountFormMessages, type Refusal } from './accountForm';
import { ConfirmDelete } from './ConfirmDelete';
import { showAndFocusFirstInvalid } from '../../../ui/focusFirstInvalid';
import { pluralForm } from '../../../ui/plural';
import { useFocusAfterRemoval } from '../../../ui/useFocusAfterRemoval';

export interface SubPortfolioFormState {
  name: string;
  color: string;
  description: string;
}

export const SUB_PORTFOLIO_FORM_DEFAULTS: SubPortfolioFormState = { name: '', color: '', description: '' };

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

/** The messages a field of the form would still earn: a name is needed, a colour must be HEX when given. */
export function subPortfolioFieldErrors(form: SubPortfolioFormState, shown: Record<string, string>): Record<string, string> {
  const still: Record<string, string> = {};
  if (shown.name && form.name.trim() === '') still.name = shown.name;
  if (shown.color && form.color !== '' && !HEX_COLOUR.test(form.color)) still.color = shown.color;
  return still;
}

/** Empty colour or description is handed on as absent. */
export function subPortfolioInputOf(form: SubPortfolioFormState): SubPortfolioInput {
  return {
    name: form.name,
    ...(form.color ? { color: form.color } : {}),
    ...(form.description ? { description: form.description } : {}),
  };
}

export function SubPortfolioForm({
  form,
  onChange,
  error,
  fieldErrors = {},
}: {
  form: SubPortfolioFormState;
  onChange: (next: SubPortfolioFormState) => void;
  error: string | null;
  fieldErrors?: Record<string, string>;
}) {
  const id = useId();
  const set = (changes: Partial<SubPortfolioFormState>) => onChange({ ...form, ...changes });
  // A field with a message is marked invalid and described by the message when it is the one shown: a
  // refused save puts the focus on it, which reads the message, so the message itself is no alert then.
  const marked = (field: string) => ({
    'aria-invalid': fieldErrors[field] ? true : undefined,
    'aria-describedby': error !== null && fieldErrors[field] === error ? `${id}-error` : undefined,
  });
  const fieldMessage = error !== null && Object.values(fieldErrors).includes(error);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-1.5">
        <Label htmlFor={`${id}-name`}>Nazwa *</Label>
        <Input
          id={`${id}-name`}
          value={form.name}
          placeholder="np. Emerytura, Agresywny Wzrost"
          {...marked('name')}
          onChange={(e) => set({ name: e.target.value })}
        />
      </div>
      <div className="flex flex-col gap-1.5">
        <Label htmlFor={`${id}-color`}>Kolor (HEX)</Label>
        <div className="flex items-center gap-2">
          {HEX_COLOUR.test(form.color) && (
            <span aria-hidden="true" className="size-8 shrink-0 rounded-md border" style={{ backgroundColor: form.color }} />
          )}
          <Input
            id={`${id}-color`}
            value={form.color}
            maxLength={7}
            placeholder="#3b82f6"
            {...marked('color')}
            onChange={(e) => set({ color: e.target.value })}
          />
        </div>
      </div>
      <div className="flex flex-col gap-1.5">
        <Label htmlFor={`${id}-description`}>Opis</Label>
        <Input
          id={`${id}-description`}
          value={form.description}
          placeholder="Opcjonalny opis strategii"
          onChange={(e) => set({ description: e.target.value })}
        />
      </div>
      {error && (
        <p id={`${id}-error`} role={fieldMessage ? undefined : 'alert'} className="text-sm text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

const subPortfoliosWord = (count: number) =>
  pluralForm(count, {
    one: 'sub-portfel zdefiniowany',
    few: 'sub-portfele zdefiniowane',
    many: 'sub-portfeli zdefiniowanych',
  });

/** The user's sub-portfolios: virtual baskets that group assets. */
export function SubPortfoliosSection() {
  const { subPortfolios, loading, addSubPortfolio, updateSubPortfolio, deleteSubPortfolio } = useSubPortfolios();
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<SubPortfolioRecord | null>(null);
  const [form, setForm] = useState<SubPortfolioFormState>(SUB_PORTFOLIO_FORM_DEFAULTS);
  const [messages, setMessages] = useState<AccountFormMessages>({ error: null, fieldErrors: {} });
  const error = messages.error;
  const setError = (message: string | null, fieldErrors: Record<string, string> = {}) => setMessages({ error: message, fieldErrors });
  // A name a stored sub-portfolio already has is refused by the save alone: its message stands while the name does.
  const refusal = useRef<Refusal<SubPortfolioFormState> | null>(null);
  // A message goes once its field is valid, not at the next save.
  const change = (next: SubPortfolioFormState) => {
    setForm(next);
    const still = subPortfolioFieldErrors(next, messages.fieldErrors);
    const check = Object.keys(still).length ? { ok: false as const, error: '', fieldErrors: still } : { ok: true as const, data: {}, limits: [] };
    setMessages(messagesAfterChange(messages, checkWithRefusal(check, refusal.current, next)));
  };
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<SubPortfolioRecord | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const section = useRef<HTMLDivElement>(null);
  const formRef = useRef<HTMLFormElement>(null);
  const removal = useFocusAfterRemoval(section, () => section.current?.querySelector<HTMLElement>('[data-action="add"]'));

  const close = () => {
    setAdding(false);
    setEditing(null);
    setForm(SUB_PORTFOLIO_FORM_DEFAULTS);
    setError(null);
    refusal.current = null;
  };

  const save = async () => {
    if (saving) return;
    setSaving(true);
    setError(null);
    refusal.current = null;
    try {
      const input = subPortfolioInputOf(form);
      const result = editing ? await updateSubPortfolio(editing.id, input) : await addSubPortfolio(input);
      if (result.success) close();
      else {
        refusal.current = refusalOf(form, result.fieldErrors, subPortfolioFieldErrors(form, result.fieldErrors ?? {}));
        showAndFocusFirstInvalid(() => setError(result.error || 'Błąd zapisu', result.fieldErrors), formRef.current);
      }
    } finally {
      setSaving(false);
    }
  };

  if (loading) return <p className="text-sm text-muted-foreground">Ładowanie sub-portfeli...</p>;

  return (
    <div ref={section} className="flex flex-col gap-3" data-testid="sub-portfolios-section">
      <div className="flex items-center justify-between gap-2">
        <span className="text-sm text-muted-foreground">
          {subPortfolios.length} {subPortfoliosWord(subPortfolios.length)}
        </span>
        <Button size="sm" data-action="add" onClick={() => setAdding(true)}>
          <Plus aria-hidden="true" />
          Dodaj sub-portfel
        </Button>
      </div>
      {deleteError && (
        <p role="alert" className="text-sm text-destructive" data-testid="sub-portfolio-delete-error">
          {deleteError}
        </p>
      )}
      {subPortfolios.length === 0 ? (
        <p className="py-4 text-center text-sm text-muted-foreground">
          Brak sub-portfeli. Sub-portfele pozwalają grupować aktywa w wirtualne koszyki.
        </p>
      ) : (
        <ul className="flex flex-col gap-2">
          {subPortfolios.map((sub) => (
            <li
              key={sub.id}
              data-row-key={sub.id}
              data-testid="sub-portfolio-row"
              className="flex items-center justify-between gap-3 rounded-md border p-3"
            >
              <div className="flex min-w-0 items-center gap-2">
                {sub.color && (
                  <span aria-hidden="true" className="size-4 shrink-0 rounded-sm" style={{ backgroundColor: sub.color }} />
                )}
                {/* The row shows one line of each; the whole name and description are in the edit dialog. */}
                <div className="flex min-w-0 flex-col">
                  <span className="truncate font-medium">{sub.name}</span>
                  {sub.description && <span className="truncate text-sm text-muted-foreground">{sub.description}</span>}
                </div>
              </div>
              <div className="flex shrink-0 gap-2">
                <Button
                  variant="outline"
                  size="sm"
                  aria-label={`Edytuj sub-portfel ${sub.name}`}
                  data-action="edit"
                  onClick={() => {
                    setForm({ name: sub.name, color: sub.color ?? '', description: sub.description ?? '' });
                    setEditing(sub);
                  }}
                >
                  <Pencil aria-hidden="true" />
                </Button>
                <Button
                  variant="destructive"
                  size="sm"
                  aria-label={`Usuń sub-portfel ${sub.name}`}
                  data-action="delete"
                  onClick={(e) => {
                    removal.opened(e.currentTarget);
                    setDeleting(sub);
                  }}
                >
                  <Trash2 aria-hidden="true" />
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}

      <Dialog open={adding || editing !== null} onOpenChange={(open) => !open && close()}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{editing ? 'Edytuj sub-portfel' : 'Dodaj sub-portfel'}</DialogTitle>
          </DialogHeader>
          <form
            ref={formRef}
            onSubmit={(event) => {
              event.preventDefault();
              void save();
            }}
            className="flex flex-col gap-4"
          >
            <SubPortfolioForm form={form} onChange={change} error={error} fieldErrors={messages.fieldErrors} />
            <DialogFooter>
              <Button type="button" variant="outline" onClick={close}>
                Anuluj
              </Button>
              <Button type="submit" disabled={saving}>
                Zapisz
              </Button>
            </DialogFooter>
          </form>
        </DialogContent>
      </Dialog>

      <ConfirmDelete
        open={deleting !== null}
        title="Usuń sub-portfel"
        onCancel={() => setDeleting(null)}
        onCloseAutoFocus={removal.closed}
        onConfirm={async () => {
          if (deleting) {
            setDeleteError(null);
            const result = await deleteSubPortfolio(deleting.id);
            if (!result.success) setDeleteError(result.error || 'Nie udało się usunąć sub-portfela');
          }
          setDeleting(null);
        }}
      >
        Czy na pewno chcesz usunąć sub-portfel „{deleting?.name}&quot;? Przypisane do niego aktywa{' '}
        <strong>nie zostaną usunięte</strong> — jedynie powiązanie z tym wirtualnym koszykiem zostanie rozwiązane.
      </ConfirmDelete>
    </div>
  );
}
