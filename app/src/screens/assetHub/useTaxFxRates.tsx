import { useEffect, useState } from 'react';
import type { TransactionRecord } from '../../lib/db/schema';
import { heldCurrencyCode } from '../../lib/money/money';
import { fxMidBefore } from '../../lib/prices/quotes';

export type TaxFxEntry = { rate: string; date: string } | 'missing';

const localDay = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};
export const taxFxKey = (tx: TransactionRecord) => `${tx.currency}|${localDay(tx.date)}`;

/** A code stored otherwise ("pln", " PLN ": another program's file) still names the złoty, which has no NBP rate to ask for. */
export const isZlotyCode = (code: string | null | undefined) => code == null || heldCurrencyCode(code) === 'PLN';

/** The NBP rate of the day before each foreign-currency transaction, fetched once per currency and day. */
export function useTaxFxRates(transactions: readonly TransactionRecord[]): Record<string, { key: string; entry: TaxFxEntry }> {
  const [rates, setRates] = useState<Record<string, { key: string; entry: TaxFxEntry }>>({});
  useEffect(() => {
    let live = true;
    const foreign = transactions.filter((t) => !isZlotyCode(t.currency));
    void (async () => {
      const byKey = new Map<string, TaxFxEntry>();
      const out: Record<string, { key: string; entry: TaxFxEntry }> = {};
      for (const tx of foreign) {
        const key = taxFxKey(tx);
        if (!byKey.has(key)) {
          const [currency = '', day = ''] = key.split('|');
          try {
            const quote = await fxMidBefore(currency, day);
            byKey.set(key, { rate: quote.rate, date: quote.date });
          } catch (error) {
            console.warn(`Tax FX lookup failed for ${key}`, error);
            byKey.set(key, 'missing');
          }
        }
        out[tx.id] = { key, entry: byKey.get(key) as TaxFxEntry };
      }
      if (live) setRates(out);
    })();
    return () => {
      live = false;
    };
  }, [transactions]);
  return rates;
}

const RATE = new Intl.NumberFormat('pl-PL', { minimumFractionDigits: 4, maximumFractionDigits: 4 });

export function TaxFxLabel({ entry }: { entry: TaxFxEntry | undefined }) {
  if (entry === undefined) return <span className="text-xs text-muted-foreground">NBP T-1: …</span>;
  if (entry === 'missing')
    return (
      <span className="text-xs text-muted-foreground" title="Brak kursu NBP — spróbuj później">
        NBP T-1: —
      </span>
    );
  const [y, m, d] = entry.date.split('-');
  return (
    <span className="text-xs text-muted-foreground">
      NBP T-1: {RATE.format(Number(entry.rate))} ({d}.{m}.{y})
    </span>
  );
}
