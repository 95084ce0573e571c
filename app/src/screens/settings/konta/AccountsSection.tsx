import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useRef, useState } from 'react';
import { Link } from 'react-router';
import { validateAccountInput } from '../../../lib/accounts/accounts';
import { useAccounts, useRetirementLimits } from '../../../lib/accounts/hooks';
import type { AccountRecord } from '../../../lib/db/schema';
import { Badge } from '../../../ui/kit/Badge';
import { Button } from '../../../ui/kit/Button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/kit/Dialog';
import { AccountForm } from './AccountForm';
import {
  ACCOUNT_FORM_DEFAULTS,
  accountInputOf,
  accountTypeBadgeVariant,
  changedLimits,
  checkWithRefusal,
  formFromAccount,
  limitTextsRead,
  messagesAfterChange,
  refusalOf,
  type AccountFormMessages,
  type AccountFormState,
  type Refusal,
} from './accountForm';
import { ConfirmDelete } from './ConfirmDelete';
import { showAndFocusFirstInvalid } from '../../../ui/focusFirstInvalid';
import { pluralForm } from '../../../ui/plural';
import { useFocusAfterRemoval } from '../../../ui/useFocusAfterRemoval';

const GENERAL_ACCOUNT = 'Ogólne';

type Messages = AccountFormMessages;
const NO_MESSAGES: Messages = { error: null, fieldErrors: {} };

const accountsWord = (count: number) => pluralForm(count, { one: 'konto', few: 'konta', many: 'kont' });

/** The user's accounts with their add, edit and delete dialogs and the yearly IKE/IKZE limits. */
export function AccountsSection() {
  const { accounts, loading, addAccount, updateAccount, deleteAccount } = useAccounts();
  const { limits } = useRetirementLimits();
  const year = new Date().getFullYear();

  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<AccountRecord | null>(null);
  const [form, setForm] = useState<AccountFormState>(ACCOUNT_FORM_DEFAULTS);
  const [messages, setMessages] = useState<Messages>(NO_MESSAGES);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<AccountRecord | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const section = useRef<HTMLDivElement>(null);
  const formRef = useRef<HTMLFormElement>(null);
  const refusal = useRef<Refusal<AccountFormState> | null>(null);
  const removal = useFocusAfterRemoval(section, () => section.current?.querySelector<HTMLElement>('[data-action="add"]'));

  const close = () => {
    setAdding(false);
    setEditing(null);
    setForm(ACCOUNT_FORM_DEFAULTS);
    setMessages(NO_MESSAGES);
    refusal.current = null;
  };

  /** The form's own check of a form state; a check that cannot run answers null. */
  const check = (state: AccountFormState) => {
    try {
      return validateAccountInput(accountInputOf(state), changedLimits(state, limits, year), editing !== null);
    } catch (failure) {
      console.warn('Account form check failed:', failure);
      return null;
    }
  };

  const save = async () => {
    if (saving) return;
    // A limit that is no number is named under its field already: the focus goes there.
    if (!limitTextsRead(form)) return showAndFocusFirstInvalid(() => {}, formRef.current);
    setSaving(true);
    setMessages(NO_MESSAGES);
    refusal.current = null;
    try {
      const input = accountInputOf(form);
      const changes = changedLimits(form, limits, year);
      const result = editing ? await updateAccount(editing.id, input, changes) : await addAccount(input, changes);
      if (result.success) close();
      else {
        const refused = { error: result.error || 'Błąd zapisu', fieldErrors: result.fieldErrors ?? {} };
        const own = check(form);
        refusal.current = refusalOf(form, result.fieldErrors, own && !own.ok ? own.fieldErrors : {});
        showAndFocusFirstInvalid(() => setMessages(refused), formRef.current);
      }
    } finally {
      setSaving(false);
    }
  };

  // A change checks the form again, so a message goes once its field is valid, not at the next save.
  const change = (next: AccountFormState) => {
    setForm(next);
    if (Object.keys(messages.fieldErrors).length === 0) return;
    const checked = check(next);
    if (checked) setMessages(messagesAfterChange(messages, checkWithRefusal(checked, refusal.current, next)));
  };

  /** True once the account is gone; a refusal (transactions still on it) stays in the dialog. */
  const remove = async (account: AccountRecord): Promise<boolean> => {
    setDeleteError(null);
    const result = await deleteAccount(account.id);
    if (!result.success) setDeleteError(result.error || 'Nie udało się usunąć konta');
    return result.success;
  };
  const closeDelete = () => {
    setDeleting(null);
    setDeleteError(null);
  };

  if (loading) return <p className="text-sm text-muted-foreground">Ładowanie kont...</p>;

  const dialogOpen = adding || editing !== null;
  return (
    <div ref={section} className="flex flex-col gap-3" data-testid="accounts-section">
      <div className="flex items-center justify-between gap-2">
        <span className="text-sm text-muted-foreground">
          {accounts.length} {accountsWord(accounts.length)} w portfelu
        </span>
        <Button size="sm" data-action="add" onClick={() => setAdding(true)}>
          <Plus aria-hidden="true" />
          Dodaj konto
        </Button>
      </div>
      {accounts.length === 0 ? (
        <p className="py-4 text-center text-sm text-muted-foreground">Brak kont. Dodaj pierwsze konto powyżej.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {accounts.map((account) => (
            <li
              key={account.id}
              data-row-key={account.id}
              data-testid="account-row"
              className="flex items-center justify-between gap-3 rounded-md border p-3"
            >
              <div className="flex min-w-0 flex-col gap-1">
                {account.type === 'LIABILITY' ? (
                  <span className="font-medium wrap-anywhere">{account.name}</span>
                ) : (
                  <Link
                    to={`/portfolio?account=${encodeURIComponent(account.id)}`}
                    className="font-medium wrap-anywhere hover:underline"
                  >
                    {account.name}
                  </Link>
                )}
                <span className="flex flex-wrap items-center gap-1.5 text-sm text-muted-foreground wrap-anywhere">
                  {account.institution} · {account.currency}
                  <Badge variant={accountTypeBadgeVariant(account.type)}>{account.type}</Badge>
                </span>
              </div>
              <div className="flex shrink-0 gap-2">
                <Button
                  variant="outline"
                  size="sm"
                  aria-label={`Edytuj konto ${account.name}`}
                  data-action="edit"
                  onClick={() => {
                    setForm(formFromAccount(account));
                    setEditing(account);
                  }}
                >
                  <Pencil aria-hidden="true" />
                </Button>
                {account.name !== GENERAL_ACCOUNT && (
                  <Button
                    variant="destructive"
                    size="sm"
                    aria-label={`Usuń konto ${account.name}`}
                    data-action="delete"
                    onClick={(e) => {
                      removal.opened(e.currentTarget);
                      setDeleting(account);
                    }}
                  >
                    <Trash2 aria-hidden="true" />
                  </Button>
                )}
              </div>
            </li>
          ))}
        </ul>
      )}

      <Dialog open={dialogOpen} onOpenChange={(open) => !open && close()}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{editing ? 'Edytuj konto' : 'Dodaj konto'}</DialogTitle>
          </DialogHeader>
          <form
            ref={formRef}
            onSubmit={(event) => {
              event.preventDefault();
              void save();
            }}
            className="flex flex-col gap-4"
          >
            <AccountForm
              form={form}
              onChange={change}
              error={messages.error}
              fieldErrors={messages.fieldErrors}
              storedLimits={limits}
              year={year}
            />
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
        title="Usuń konto"
        onCancel={closeDelete}
        onCloseAutoFocus={removal.closed}
        onConfirm={async () => {
          if (!deleting || (await remove(deleting))) closeDelete();
        }}
        error={deleteError}
        errorTestId="account-delete-error"
      >
        Czy na pewno chcesz usunąć konto „{deleting?.name}&quot;? Tej operacji nie można cofnąć.
      </ConfirmDelete>
    </div>
  );
}
