import { useEffect, useRef } from 'react';
import { isDemoMode } from '../../../boot/environment';
import { NBP_PATH_LABELS, nbpFailureHint, nbpStatusText, otherFxSource } from '../../../lib/prices/priceStatus';
import { usePriceStatus } from '../../../lib/prices/usePriceStatus';
import { FX_SOURCE_VALUES, setFxSource, type FxSource } from '../../../lib/settings/settings';
import { cn } from '../../../ui/cn';
import { Button } from '../../../ui/kit/Button';
import { useFocusContentWhenGone } from '../../../ui/focusPageContent';
import { DemoLockedNote } from '../SettingsCard';

export const FX_SECTION_ANCHOR = 'kursy-nbp';

/** What the user does to move about the page; the first of them ends the section's own scrolling. */
const USER_INPUT = ['wheel', 'touchstart', 'keydown', 'pointerdown'] as const;

/** The routes to NBP's rates, with the label and what each reveals. */
export const FX_SOURCE_OPTIONS: Readonly<Record<FxSource, { label: string; detail: string }>> = {
  direct: { label: `${NBP_PATH_LABELS.direct} (domyślnie)`, detail: 'NBP widzi adres IP Twojego urządzenia.' },
  proxy: {
    label: 'Przez serwer Vexilora',
    detail: 'NBP nie widzi Twojego IP; widzi je serwer aplikacji (Cloudflare) razem z zapytaniem o kurs.',
  },
};

const store = (value: FxSource) => {
  setFxSource(value).catch((error: unknown) => console.error('[FX-SOURCE] Saving failed:', error));
};

/** How NBP exchange rates are fetched: directly or through the maker's server. */
export function FxSourceSection() {
  const demo = isDemoMode();
  const { nbp, fxSource } = usePriceStatus();
  const anchor = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const section = anchor.current;
    if (window.location.hash !== `#${FX_SECTION_ANCHOR}` || !section) return;
    section.scrollIntoView();
    // As a browser does for an anchor it finds itself: the keyboard goes on from the section (the next Tab
    // reaches its route choice), not from the top of the page, unless something was focused on purpose.
    const unfocused = document.activeElement === null || document.activeElement === document.body || document.activeElement.tagName === 'MAIN';
    if (unfocused) section.focus({ preventScroll: true });
    // The price sources above are still being read: as their card fills it would push this one out of
    // sight again. Until the user scrolls or acts, a page that grows brings it back into view.
    if (typeof ResizeObserver === 'undefined') return;
    const follow = new ResizeObserver(() => section.scrollIntoView());
    follow.observe(document.body);
    const stop = () => {
      follow.disconnect();
      for (const event of USER_INPUT) window.removeEventListener(event, stop, true);
    };
    for (const event of USER_INPUT) window.addEventListener(event, stop, { capture: true, passive: true });
    return stop;
  }, []);
  const failed = nbp.state === 'failed';
  const other = otherFxSource(fxSource);
  // The new route has no failure of its own yet, so the switch button goes with the hint: the
  // focus goes to the route it chose.
  const radios = useRef<Partial<Record<FxSource, HTMLInputElement | null>>>({});
  const switchClicked = useFocusContentWhenGone(
    !failed,
    () => store(other),
    () => radios.current[fxSource],
  );
  return (
    <div id={FX_SECTION_ANCHOR} ref={anchor} tabIndex={-1} className="flex flex-col gap-3 text-sm outline-none" data-testid="fx-source-section">
      <h3 className="text-[1.125rem] font-semibold">Kursy walut (NBP)</h3>
      {demo && <DemoLockedNote />}
      <fieldset className="flex flex-col gap-2">
        <legend className="sr-only">Skąd pobierać kursy walut</legend>
        {FX_SOURCE_VALUES.map((value) => (
          <label key={value} className="flex items-start gap-2">
            <input
              type="radio"
              name="fx-source"
              ref={(radio) => {
                radios.current[value] = radio;
              }}
              className="mt-1"
              value={value}
              checked={fxSource === value}
              disabled={demo}
              onChange={() => store(value)}
            />
            <span className="flex flex-col">
              <span>{FX_SOURCE_OPTIONS[value].label}</span>
              <span className="text-xs text-muted-foreground">{FX_SOURCE_OPTIONS[value].detail}</span>
            </span>
          </label>
        ))}
      </fieldset>
      <p className="text-muted-foreground">
        Szczegóły w{' '}
        <a href="/prywatnosc" target="_blank" rel="noopener noreferrer" className="underline underline-offset-4">
          polityce prywatności
        </a>
        .
      </p>
      <p className={cn(failed && 'text-destructive')} data-testid="nbp-status">
        {nbpStatusText(nbp)}
      </p>
      {failed && (
        <>
          <p>{nbpFailureHint(fxSource)}</p>
          {!demo && (
            <Button variant="outline" size="sm" className="w-fit" onClick={switchClicked}>
              {`Przełącz na: ${NBP_PATH_LABELS[other]}`}
            </Button>
          )}
        </>
      )}
    </div>
  );
}
