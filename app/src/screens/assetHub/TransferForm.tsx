import { useState, type FormEvent } from 'react';
import type { AssetRecord, SubPortfolioRecord } from '../../lib/db/schema';
import { listedId } from '../../lib/accounts/accounts';
import { GENERAL_PORTFOLIO_KEY, transferBetweenSubPortfolios, transferSources, type TransferSource } from '../../lib/assetHub/assetHub';
import { numberAsTyped, plainTypedNumber, QUANTITY_RULES, readTypedNumber } from '../../lib/money/typedNumber';
import { Button } from '../../ui/kit/Button';
import { DecimalInput } from '../../ui/kit/DecimalInput';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { fillText } from '../../ui/texts';
import { HUB } from './texts';
import { useFocusBack } from '../../ui/useFocusBack';

/** Moves a quantity of the asset from one sub-portfolio to another, oldest lots first. */
export function TransferForm({
  asset,
  subPortfolios,
  onCancel,
  onDone,
}: {
  asset: AssetRecord;
  subPortfolios: readonly SubPortfolioRecord[];
  onCancel: () => void;
  onDone: () => void;
}) {
  // Read when the form opens, from the history as it stands.
  const [sources] = useState<TransferSource[]>(() => {
    try {
      return transferSources(asset.id);
    } catch (e) {
      console.warn('Transfer sources failed:', e);
      return [];
    }
  });
  const [source, setSource] = useState('');
  const [chosenTarget, setTarget] = useState('');
  // A sub-portfolio deleted meanwhile (in another window) drops out of the select, which then shows
  // none chosen: the transfer waits for a choice rather than send the hidden id.
  const target = chosenTarget === GENERAL_PORTFOLIO_KEY ? chosenTarget : listedId(chosenTarget, subPortfolios, false);
  const [quantity, setQuantity] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  useFocusBack(running);

  const available = Math.max(0, Number(sources.find((s) => s.key === source)?.quantity ?? 0));
  const typed = readTypedNumber(quantity, QUANTITY_RULES);
  const valid = source !== '' && target !== '' && source !== target && typed.ok && typed.number > 0 && typed.number <= available;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!valid) return;
    setRunning(true);
    setError(null);
    try {
      await transferBetweenSubPortfolios(asset.id, source, target, plainTypedNumber(quantity, QUANTITY_RULES));
      onDone();
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : HUB.TRANSFER_ERROR);
    } finally {
      setRunning(false);
    }
  };

  return (
    <form className="space-y-3 rounded-md border p-3" onSubmit={(e) => void submit(e)} data-testid="hub-transfer">
      <div className="font-semibold">{HUB.TRANSFER_TITLE}</div>
      <div className="space-y-1">
        <Label htmlFor="transfer-from">{HUB.FROM}</Label>
        <Select id="transfer-from" value={source} onChange={(e) => setSource(e.target.value)}>
          <option value="">{HUB.CHOOSE_SOURCE}</option>
          {sources.map((s) => (
            <option key={s.key} value={s.key}>
              {s.name}
            </option>
          ))}
        </Select>
      </div>
      <div className="space-y-1">
        <Label htmlFor="transfer-qty">
          {HUB.QUANTITY} {source && fillText(HUB.AVAILABLE_SOURCE, { quantity: numberAsTyped(available) })}
        </Label>
        <DecimalInput id="transfer-qty" rules={QUANTITY_RULES} disabled={!source} value={quantity} onChange={(e) => setQuantity(e.target.value)} />
      </div>
      <div className="space-y-1">
        <Label htmlFor="transfer-to">{HUB.TO}</Label>
        <Select id="transfer-to" value={target} onChange={(e) => setTarget(e.target.value)}>
          <option value="">{HUB.CHOOSE_TARGET}</option>
          <option value={GENERAL_PORTFOLIO_KEY}>{HUB.GENERAL}</option>
          {subPortfolios.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
        </Select>
      </div>
      {error && (
        <p className="text-sm text-destructive" role="alert">
          {error}
        </p>
      )}
      <div className="flex gap-2">
        <Button type="submit" disabled={!valid || running}>
          {running ? HUB.MOVING : HUB.MOVE}
        </Button>
        <Button type="button" variant="outline" onClick={onCancel}>
          {HUB.CANCEL}
        </Button>
      </div>
    </form>
  );
}
