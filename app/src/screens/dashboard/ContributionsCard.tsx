import { useRef } from 'react';
import { Info } from 'lucide-react';
import type { ContributionsState } from '../../lib/returns/performance';
import { cn } from '../../ui/cn';
import { InfoTooltip } from '../../ui/kit/Tooltip';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { useFocusContentWhenGone } from '../../ui/focusPageContent';
import { ShowAnywayButton } from './ShowAnyway';
import { formatDay, formatMoney, formatMonth, formatReturn, hiddenDataText, TONE_CLASSES, toneOf } from './format';

const TEXTS = UI_TEXTS.PL.DASHBOARD.CONTRIBUTIONS;

export interface ContributionsCardProps {
  contributions: ContributionsState | null;
  forced: boolean;
  onForceShow: () => void;
}

/** What was paid in since the start, and what it earned, in nominal złoty and in today's. */
export function ContributionsCard({ contributions, forced, onForceShow }: ContributionsCardProps) {
  // "Pokaż mimo to" goes once the gains show: the focus goes to the table that shows them.
  const table = useRef<HTMLDivElement>(null);
  const showAnyway = useFocusContentWhenGone(forced, onForceShow, () => table.current);
  const c = contributions?.result;
  if (!contributions || !c) return null;
  const unavailable = c.missing === 'excluded-bonds' || c.missing === 'no-fx';
  const hidden = !unavailable && contributions.quality === 'hidden' && !forced;
  const gainsShown = !unavailable && !hidden;
  const dash = '—';
  const ret = (v: string | null) => (v === null || !gainsShown ? dash : formatReturn(v));
  const tone = (amount: string) => TONE_CLASSES[toneOf(amount)];

  const rows = [
    {
      label: TEXTS.CONTRIBUTED,
      nominal: unavailable ? dash : formatMoney(c.contributed),
      real: unavailable ? dash : formatMoney(c.contributedReal),
    },
    {
      label: TEXTS.GAIN,
      nominal: gainsShown ? formatMoney(c.gain) : dash,
      real: gainsShown ? formatMoney(c.gainReal) : dash,
      nominalClass: gainsShown ? tone(c.gain.amount) : undefined,
      realClass: gainsShown ? tone(c.gainReal.amount) : undefined,
    },
    { label: TEXTS.RETURN, nominal: ret(c.simpleReturn), real: ret(c.realReturn) },
    { label: TEXTS.ANNUALIZED, nominal: ret(c.simpleReturnAnnualized), real: ret(c.realReturnAnnualized) },
  ];

  const reason = c.missing ? TEXTS.MISSING[c.missing] : hidden ? hiddenDataText(contributions.gaps) : null;
  return (
    <section className="space-y-2 border-t pt-3" data-testid="contributions-card">
      <div className="flex items-center gap-2 text-sm font-medium">
        {TEXTS.TITLE}
        <span className="font-normal text-muted-foreground">{fillText(TEXTS.SINCE, { date: formatDay(c.since) })}</span>
        <InfoTooltip aria-label={TEXTS.INFO_LABEL} content={<span className="block max-w-xs">{TEXTS.HINT}</span>}>
          <Info className="size-4" />
        </InfoTooltip>
      </div>
      {/* On a phone the three columns may not fit: the table scrolls in its card rather than its figures
          overlapping, and takes the focus so that a keyboard can scroll it too. */}
      <div ref={table} className="overflow-x-auto" tabIndex={0} role="group" aria-label={TEXTS.TITLE}>
        <table className="w-full text-sm">
          <thead>
            <tr className="text-xs text-muted-foreground">
              <th className="py-1 text-left font-normal" />
              <th className="py-1 pl-3 text-right font-normal">{TEXTS.NOMINAL}</th>
              <th className="py-1 pl-3 text-right font-normal">{TEXTS.REAL}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.label} className="border-t border-border/50">
                <th scope="row" className="py-1.5 text-left font-normal text-muted-foreground">
                  {row.label}
                </th>
                <td className={cn('py-1.5 pl-3 text-right tabular-nums', row.nominalClass)}>{row.nominal}</td>
                <td className={cn('py-1.5 pl-3 text-right tabular-nums', row.realClass)}>{row.real}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {reason && (
        <p className="text-xs text-muted-foreground" data-testid="contributions-reason">
          {reason}
        </p>
      )}
      {hidden && (
        <ShowAnywayButton onClick={showAnyway} />
      )}
      {!unavailable && (
        <p className="text-xs text-muted-foreground" data-testid="contributions-cpi">
          {fillText(TEXTS.CPI_NOTE, { month: formatMonth(c.cpiThrough) })}
          {c.cpiEstimated && TEXTS.CPI_ESTIMATE}
          {c.realApproximate && (
            <>
              {' · '}
              {/* A focusable trigger: a title alone would keep the hint from the keyboard. */}
              <InfoTooltip content={TEXTS.APPROXIMATE_HINT} className="text-xs">
                {TEXTS.APPROXIMATE}
              </InfoTooltip>
            </>
          )}
        </p>
      )}
    </section>
  );
}
