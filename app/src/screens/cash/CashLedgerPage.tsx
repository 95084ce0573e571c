import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { AlertTriangle } from 'lucide-react';
import { useNavigate } from 'react-router';
import type { CashOperationValues, CashLedgerRow, NegativeFinding } from '../../lib/cash/cash';
import { deleteCashOperation } from '../../lib/cash/cash';
import { amountText } from '../../ui/amountText';
import { Button } from '../../ui/kit/Button';
import { Card } from '../../ui/kit/Card';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '../../ui/kit/Dialog';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/kit/AlertDialog';
import { Label } from '../../ui/kit/Label';
import { LoadingPlaceholder } from '../../ui/kit/LoadingPlaceholder';
import { Select } from '../../ui/kit/Select';
import { useFocusAfterRemoval } from '../../ui/useFocusAfterRemoval';
import { useGrowingCount } from '../../ui/useGrowingCount';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { STRUCTURE_URL } from '../dashboard/routes';
import { formatMoney, formatUtcDay, isNegative, utcDayOf } from '../portfolio/format';
import { PortfolioViewSwitch, type PortfolioViewKey } from '../portfolio/PortfolioViewSwitch';
import { useSelectedAccount } from '../portfolio/useSelectedAccount';
import { CashOperationForm } from './CashOperationForm';
import { useCashLedger } from './useCashLedger';

const T = UI_TEXTS.PL.CASH_LEDGER;
// A long-held account lists thousands of movements. The browser lays out and paints only the rows near
// the screen (each off-screen row keeps its last measured height, else about a row's height), so a
// dialog opening or the filter changing does not lay out every row again; all rows stay in the page,
// for the search of the browser and for screen readers.
const LEDGER_ROW =
  'flex flex-wrap items-center justify-between gap-2 px-4 py-3 [content-visibility:auto] [contain-intrinsic-size:auto_5rem]';
// A modal dialog, while it is open, turns the pointer off on the body (its overlay takes the clicks) and
// its scroll lock sets a variable there (the scroll bar's width, read by nothing in this page). Both are
// inherited, so every element below was styled again on each opening and closing of a dialog: up to
// 0.3 s with ten thousand movements listed. The list holds its own values of both, so the change stops
// at it; the overlay still covers the rows.
const LEDGER_LIST = 'divide-y pointer-events-auto [--removed-body-scroll-bar-size:0px]';
/** The row's UTC day as shown, or "—" for a stored date that is no moment (a damaged row, left out). */
function dayText(ms: number): string {
  const day = utcDayOf(ms);
  return day === null ? '—' : formatUtcDay(day);
}

function warningText(finding: NegativeFinding, selectedId: string | null): string {
  const values = { amount: formatMoney(finding.amount), date: formatUtcDay(finding.date) };
  return finding.accountId === selectedId
    ? fillText(T.NEGATIVE_WARNING, values)
    : fillText(T.NEGATIVE_WARNING_ACCOUNT, { ...values, account: finding.account?.name ?? finding.accountId });
}

function describe(row: CashLedgerRow): string {
  const label = T.KINDS[row.kind];
  if (row.kind === 'TOP_UP') return fillText(T.TOP_UP_DESCRIPTION, { asset: row.assetName ?? '—' });
  const extra = row.assetName ?? row.tx.notes;
  return extra ? `${label} · ${extra}` : label;
}

interface LedgerRowProps {
  row: CashLedgerRow;
  showAccount: boolean;
  onEdit: (row: CashLedgerRow, button: HTMLElement) => void;
  onDelete: (row: CashLedgerRow, button: HTMLElement) => void;
}

/**
 * One movement. Kept apart and memoised: the page re-renders for every dialog it opens, and a
 * long-held account has thousands of rows that have not changed.
 */
const LedgerRow = memo(function LedgerRow({ row, showAccount, onEdit, onDelete }: LedgerRowProps) {
  return (
    <li data-row-key={row.tx.id} className={LEDGER_ROW} data-testid="cash-ledger-row">
      <div className="min-w-0">
        <div className="font-medium wrap-anywhere">{describe(row)}</div>
        <div className="text-xs text-muted-foreground wrap-anywhere">
          {dayText(row.tx.date)}
          {showAccount ? ` · ${row.account.name}` : ''}
        </div>
      </div>
      {/* On a narrow window the buttons go under a large amount rather than past the row's edge, which
          hides what runs past it. */}
      <div className="flex min-w-0 flex-wrap items-center justify-end gap-3">
        <div className="min-w-0 text-right wrap-anywhere">
          {row.delta ? (
            <div className={isNegative(row.delta) ? 'font-semibold text-destructive' : 'font-semibold'}>
              {isNegative(row.delta) ? '' : '+'}
              {amountText(formatMoney(row.delta))}
            </div>
          ) : (
            <div className="flex items-center justify-end gap-1 font-semibold text-destructive" data-testid="cash-ledger-left-out">
              <AlertTriangle className="size-3.5" aria-hidden="true" />
              {T.LEFT_OUT}
            </div>
          )}
          {row.fee && <div className="text-xs text-muted-foreground">{fillText(T.FEE, { fee: formatMoney(row.fee) })}</div>}
          <div className="text-xs text-muted-foreground">
            {T.BALANCE}{' '}
            <span className={isNegative(row.balanceAfter) ? 'text-destructive' : ''} data-testid="cash-ledger-balance">
              {amountText(formatMoney(row.balanceAfter))}
            </span>
          </div>
        </div>
        {(row.editable || row.deletable) && (
          <div className="flex gap-3">
            {row.editable && (
              <Button size="sm" variant="outline" data-action="edit" onClick={(e) => onEdit(row, e.currentTarget)}>
                {T.EDIT}
              </Button>
            )}
            {row.deletable && (
              <Button size="sm" variant="destructive" data-action="delete" onClick={(e) => onDelete(row, e.currentTarget)}>
                {T.DELETE}
              </Button>
            )}
          </div>
        )}
      </div>
    </li>
  );
});

/** Every cash movement of one account or of all, with the balance after each. */
export function CashLedgerPage() {
  const navigate = useNavigate();
  const { selectedId, select, accounts, pending } = useSelectedAccount();
  const { rows, loading, error, checkNegative } = useCashLedger(selectedId);
  const [onlyIncome, setOnlyIncome] = useState(false);
  const [editing, setEditing] = useState<CashLedgerRow | null>(null);
  const [editError, setEditError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<{ finding: NegativeFinding; resolve: (ok: boolean) => void } | null>(null);
  const [deleting, setDeleting] = useState<CashLedgerRow | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const confirmRef = useRef(confirm);
  const list = useRef<HTMLUListElement>(null);
  const removal = useFocusAfterRemoval(list, () => document.getElementById('ledger-account'));
  useEffect(() => {
    confirmRef.current = confirm;
  }, [confirm]);

  // The rows' buttons keep the same handlers across renders, so the memoised rows stay as they are.
  const removalRef = useRef(removal);
  useEffect(() => {
    removalRef.current = removal;
  });
  const openEdit = useCallback((row: CashLedgerRow, button: HTMLElement) => {
    removalRef.current.opened(button);
    setEditError(null);
    setEditing(row);
  }, []);
  const openDelete = useCallback((row: CashLedgerRow, button: HTMLElement) => {
    removalRef.current.opened(button);
    setDeleteError(null);
    setDeleting(row);
  }, []);

  // A confirmation still waiting when the page goes away cancels the save.
  useEffect(() => () => confirmRef.current?.resolve(false), []);

  const switchView = (view: PortfolioViewKey) => {
    if (view === 'positions') void navigate(selectedId ? `/portfolio?account=${encodeURIComponent(selectedId)}` : '/portfolio', { replace: true });
    else if (view === 'structure') void navigate(STRUCTURE_URL, { replace: true });
  };

  const beforeSave = (row: CashLedgerRow) => (values: CashOperationValues) => {
    const finding = checkNegative({ kind: 'edit', id: row.tx.id, next: values });
    if (!finding) return Promise.resolve(true);
    return new Promise<boolean>((resolve) => setConfirm({ finding, resolve }));
  };

  const answer = (ok: boolean) => {
    confirm?.resolve(ok);
    setConfirm(null);
  };

  // Checked once per row asked about: the check reads every transaction of the account, and the page
  // re-renders while the deletion runs.
  const deleteFinding = useMemo(() => (deleting ? checkNegative({ kind: 'delete', id: deleting.tx.id }) : null), [deleting, checkNegative]);

  const runDelete = async () => {
    if (!deleting) return;
    setDeleteBusy(true);
    setDeleteError(null);
    try {
      await deleteCashOperation(deleting.tx.id);
      setDeleting(null);
    } catch (e) {
      setDeleteError(e instanceof Error && e.message ? e.message : UI_TEXTS.PL.ERRORS.UNKNOWN);
    } finally {
      setDeleteBusy(false);
    }
  };

  const shown = useMemo(() => (onlyIncome ? rows.filter((r) => r.kind === 'DIVIDEND' || r.kind === 'INTEREST') : rows), [onlyIncome, rows]);
  const listed = useGrowingCount(shown.length, `${selectedId ?? ''}|${onlyIncome}`);

  return (
    <div className="space-y-4" data-testid="screen-cash-ledger">
      <PortfolioViewSwitch active="ledger" onSelect={switchView} />
      <div>
        <h1 className="text-2xl font-bold">{T.TITLE}</h1>
        <p className="text-sm text-muted-foreground">{T.SUBTITLE}</p>
      </div>
      <div className="flex flex-wrap items-end gap-4">
        <div className="space-y-1">
          <Label htmlFor="ledger-account">{T.ACCOUNT_LABEL}</Label>
          <Select id="ledger-account" value={selectedId ?? ''} onChange={(e) => select(e.target.value || null)}>
            <option value="">{T.ALL_ACCOUNTS}</option>
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name} · {a.type}
              </option>
            ))}
          </Select>
        </div>
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={onlyIncome} onChange={(e) => setOnlyIncome(e.target.checked)} />
          {T.DIVIDEND_FILTER}
        </label>
      </div>
      <Card className="p-0">
        {error ? (
          <p className="p-4 text-sm text-destructive">
            {T.LOAD_ERROR}: {error}
          </p>
        ) : loading || pending ? (
          <div className="space-y-2 p-4">
            <LoadingPlaceholder className="h-10" />
            <LoadingPlaceholder className="h-10" />
          </div>
        ) : shown.length === 0 ? (
          <p className="p-4 text-sm text-muted-foreground">{onlyIncome ? T.EMPTY_FILTERED : T.EMPTY}</p>
        ) : (
          <ul ref={list} className={LEDGER_LIST} data-testid="cash-ledger-rows">
            {shown.slice(0, listed).map((row) => (
              <LedgerRow key={row.tx.id} row={row} showAccount={selectedId === null} onEdit={openEdit} onDelete={openDelete} />
            ))}
          </ul>
        )}
      </Card>

      <Dialog open={editing !== null} onOpenChange={(open) => !open && setEditing(null)}>
        {/* An edit onto another account takes the row out of this account's list. */}
        <DialogContent className="sm:max-w-md" onCloseAutoFocus={removal.closed}>
          <DialogHeader>
            <DialogTitle>{T.EDIT_TITLE}</DialogTitle>
          </DialogHeader>
          {editing && (
            <CashOperationForm
              editing={editing.tx}
              onBeforeSave={beforeSave(editing)}
              onSuccess={() => setEditing(null)}
              onError={setEditError}
              onEdited={() => setEditError(null)}
            />
          )}
          {editError && <p className="text-sm text-destructive" role="alert">{editError}</p>}
        </DialogContent>
      </Dialog>

      <AlertDialog open={confirm !== null} onOpenChange={(open) => !open && answer(false)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>{T.SAVE_ANYWAY_TITLE}</AlertDialogTitle>
            <AlertDialogDescription>{confirm ? warningText(confirm.finding, selectedId) : ''}</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel onClick={() => answer(false)}>{T.CANCEL}</AlertDialogCancel>
            <Button onClick={() => answer(true)}>{T.SAVE_ANYWAY}</Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>

      <AlertDialog open={deleting !== null} onOpenChange={(open) => !open && setDeleting(null)}>
        <AlertDialogContent onCloseAutoFocus={removal.closed}>
          <AlertDialogHeader>
            <AlertDialogTitle>{T.DELETE_TITLE}</AlertDialogTitle>
            <AlertDialogDescription>
              {deleting
                ? fillText(T.DELETE_CONFIRM, {
                    kind: T.KINDS[deleting.kind],
                    amount: deleting.delta
                      ? formatMoney({ ...deleting.delta, amount: deleting.delta.amount.replace(/^-/, '') })
                      : T.LEFT_OUT_AMOUNT,
                    date: dayText(deleting.tx.date),
                  })
                : ''}
            </AlertDialogDescription>
          </AlertDialogHeader>
          {deleteFinding && <p className="text-sm text-warning">{warningText(deleteFinding, selectedId)}</p>}
          {deleteError && <p className="text-sm text-destructive" role="alert">{deleteError}</p>}
          <AlertDialogFooter>
            <AlertDialogCancel>{T.CANCEL}</AlertDialogCancel>
            <Button variant="destructive" disabled={deleteBusy} onClick={() => void runDelete()}>
              {T.DELETE}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
