import { useEffect, useRef, useState } from 'react';
import { AlertTriangle, ArrowRightLeft } from 'lucide-react';
import type { AccountRecord } from '../../lib/db/schema';
import { listedId } from '../../lib/accounts/accounts';
import { countAssetTransactionsOnAccount, moveAssetToAccount } from '../../lib/assetHub/assetHub';
import type { InventoryEntry } from '../../lib/valuation/netWorth';
import { Button } from '../../ui/kit/Button';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { HUB } from './texts';
import { countOf } from '../../ui/plural';
import { ACTIVE_TAB, firstFieldIn, focusFirstOf, hubOf } from './focus';
import { useFocusBack } from '../../ui/useFocusBack';
import { fixed2, fixedQuantity, plainFixed } from '../portfolio/format';

const NEGATIVE_QTY = UI_TEXTS.PL.PORTFOLIO.NEGATIVE_QTY;

const isInvestment = (a: AccountRecord | undefined) => !!a && a.type !== 'CASH' && a.type !== 'LIABILITY';

function AccountMove({
  assetId,
  from,
  accounts,
  onClose,
  onMoved,
}: {
  assetId: string;
  from: string;
  accounts: readonly AccountRecord[];
  onClose: () => void;
  onMoved: () => void;
}) {
  const [chosen, setTarget] = useState('');
  const targets = accounts.filter((a) => isInvestment(a) && a.id !== from);
  // A target deleted meanwhile (in another window) drops out of the select, which then shows none chosen.
  const target = listedId(chosen, targets, false);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  useFocusBack(saving);
  const count = countAssetTransactionsOnAccount(assetId, from);
  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await moveAssetToAccount(assetId, from, target);
      onMoved();
      onClose();
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : HUB.MOVE_ERROR);
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="space-y-2 rounded-md border p-2" data-testid="hub-move">
      <Label htmlFor="move-target">{HUB.TARGET_ACCOUNT}</Label>
      <Select id="move-target" value={target} onChange={(e) => setTarget(e.target.value)}>
        <option value="">{HUB.CHOOSE_TARGET_ACCOUNT}</option>
        {targets.map((a) => (
          <option key={a.id} value={a.id}>
            {a.name}
          </option>
        ))}
      </Select>
      <p className="text-xs text-muted-foreground">{fillText(HUB.MOVE_COUNT, { count: countOf(count, HUB.MOVE_COUNT_NOUN) })}</p>
      {error && (
        <p className="text-sm text-destructive" role="alert">
          {error}
        </p>
      )}
      <div className="flex gap-2">
        <Button size="sm" disabled={!target || saving} onClick={() => void save()}>
          {saving ? HUB.SAVING : HUB.SAVE}
        </Button>
        <Button size="sm" variant="outline" onClick={onClose}>
          {HUB.CANCEL}
        </Button>
      </div>
    </div>
  );
}

/** Holdings per account with the move of the asset's transactions to another account. */
export function InventoryTab({ assetId, entry, accounts }: { assetId: string; entry: InventoryEntry | undefined; accounts: readonly AccountRecord[] }) {
  const [moving, setMoving] = useState<string | null>(null);
  const table = useRef<HTMLTableElement>(null);
  const opener = useRef<{ accountId: string; hub: Element | null } | null>(null);
  // The move opens under its row with the focus on its first field; once it closes, the focus goes
  // back to the row's button (to the first row's when the move emptied that row, else to the tab).
  useEffect(() => {
    if (moving) {
      focusFirstOf(table.current, [firstFieldIn('[data-testid="hub-move"]')]);
      return;
    }
    const from = opener.current;
    if (!from) return;
    opener.current = null;
    focusFirstOf(from.hub, [`[data-move-from="${from.accountId}"]`, '[data-move-from]', ACTIVE_TAB]);
  }, [moving]);
  const rows = (entry?.breakdown ?? []).filter((r) => Number(r.quantity) !== 0);
  // A move empties its row only once the holdings have been counted again, after the form has
  // closed: the button that held the focus then goes away, and the focus would fall to the dialog
  // as a whole. It goes to the first row's button instead (to the tab when no row is left).
  const moved = useRef<{ accountId: string; hub: Element | null } | null>(null);
  const rowKeys = rows.map((r) => r.accountId).join('|');
  useEffect(() => {
    const from = moved.current;
    if (!from || rowKeys.split('|').includes(from.accountId)) return;
    moved.current = null;
    const active = document.activeElement;
    const lost = !active || active === document.body || !active.isConnected || (!!from.hub && active.contains(from.hub));
    if (lost) focusFirstOf(from.hub, ['[data-move-from]', ACTIVE_TAB]);
  }, [rowKeys]);
  if (rows.length === 0) return <p className="text-sm text-muted-foreground">{HUB.NO_HOLDINGS}</p>;
  const total = Number(entry?.totalQuantity ?? 0);
  return (
    <div className="overflow-x-auto">
      <table className="w-full text-sm" data-testid="hub-inventory" ref={table}>
        <thead>
          <tr className="border-b text-left text-xs text-muted-foreground">
            <th className="py-1 pr-2">{HUB.COL_ACCOUNT}</th>
            <th className="py-1 pr-2">{HUB.COL_QTY}</th>
            <th className="py-1 pr-2">{HUB.COL_VALUE}</th>
            <th className="py-1 pr-2">{HUB.COL_SHARE}</th>
            <th className="py-1" />
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const q = Number(row.quantity);
            const share = total === 0 ? 0 : Math.abs((q / total) * 100);
            const account = accounts.find((a) => a.id === row.accountId);
            return [
              <tr key={row.accountId} className="border-b" data-testid="hub-inventory-row">
                <td className="py-1 pr-2">{row.accountName}</td>
                <td className={`py-1 pr-2 ${q < 0 ? 'text-destructive' : ''}`}>
                  <span className="inline-flex items-center gap-1">
                    {fixedQuantity(row.quantity, 4)}
                    {q < 0 && (
                      // Named as in the positions list: the colour and the minus alone do not say to check the account.
                      <span role="img" title={NEGATIVE_QTY} aria-label={NEGATIVE_QTY} className="inline-flex">
                        <AlertTriangle className="size-3.5" />
                      </span>
                    )}
                  </span>
                </td>
                <td className="py-1 pr-2">{fixed2(row.currentValue.amount)}</td>
                <td className="py-1 pr-2">{plainFixed(share, 1)}%</td>
                <td className="py-1">
                  {isInvestment(account) && (
                    <Button
                      size="icon-xs"
                      variant="ghost"
                      aria-label={fillText(HUB.CHANGE_ACCOUNT, { account: row.accountName })}
                      title={fillText(HUB.CHANGE_ACCOUNT, { account: row.accountName })}
                      data-move-from={row.accountId}
                      onClick={(e) => {
                        if (moving !== row.accountId) opener.current = { accountId: row.accountId, hub: hubOf(e.currentTarget) };
                        setMoving(moving === row.accountId ? null : row.accountId);
                      }}
                    >
                      <ArrowRightLeft />
                    </Button>
                  )}
                </td>
              </tr>,
              moving === row.accountId && (
                <tr key={`${row.accountId}-move`}>
                  <td colSpan={5} className="py-2">
                    <AccountMove
                      assetId={assetId}
                      from={row.accountId}
                      accounts={accounts}
                      onClose={() => setMoving(null)}
                      onMoved={() => (moved.current = { accountId: row.accountId, hub: hubOf(table.current) })}
                    />
                  </td>
                </tr>
              ),
            ];
          })}
        </tbody>
      </table>
    </div>
  );
}
