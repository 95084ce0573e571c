import { useRef, type MouseEventHandler } from 'react';
import { Link } from 'react-router';
import type { GuideItem } from '../../lib/onboarding/guide';
import { Button } from '../../ui/kit/Button';
import { Card, CardContent, CardFooter, CardHeader, CardTitle } from '../../ui/kit/Card';
import { useFocusContentWhenGone } from '../../ui/focusPageContent';
import { UI_TEXTS } from '../../ui/texts';
import { unpricedText } from './unpricedText';

const TEXTS = UI_TEXTS.PL.ONBOARDING;
const LINK = 'font-medium text-primary underline underline-offset-4 hover:text-primary/80';

/** The start card's connect button and its next step's button, for the connect dialog's focus return. */
export const START_CARD_CONNECT = '[data-guide-action="connect"]';
export const START_CARD_NEXT_STEP = '[data-guide-action="add-asset"]';

export interface StartGuideCardProps {
  sourceDone: boolean;
  sourceSkipped: boolean;
  onConnectSource: () => void;
  onSkipSource: () => void;
  onAddAsset: () => void;
  onHide: MouseEventHandler<HTMLButtonElement>;
}

/** The empty portfolio's two first steps: a price source (or not), then the first asset. */
export function StartGuideCard({
  sourceDone,
  sourceSkipped,
  onConnectSource,
  onSkipSource,
  onAddAsset,
  onHide,
}: StartGuideCardProps) {
  // Skipping takes its own button off the card: the focus goes to the connect button beside it.
  const connect = useRef<HTMLButtonElement>(null);
  const skipClicked = useFocusContentWhenGone(sourceSkipped, onSkipSource, () => connect.current);
  return (
    <Card data-testid="guide-start">
      <CardHeader>
        <CardTitle className="text-lg">{TEXTS.START_TITLE}</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-5">
        <section className="flex flex-col gap-2" data-testid="guide-step-source">
          <h4 className="font-medium">{TEXTS.STEP_SOURCE}</h4>
          {sourceDone ? (
            <p className="text-sm text-muted-foreground">{TEXTS.SOURCE_DONE}</p>
          ) : (
            <>
              <p className="text-sm text-muted-foreground">{TEXTS.SOURCE_EXPLANATION}</p>
              <div className="flex flex-wrap items-center gap-2">
                <Button ref={connect} onClick={onConnectSource} data-guide-action="connect">
                  {TEXTS.CONNECT}
                </Button>
                {!sourceSkipped && (
                  <Button variant="outline" onClick={skipClicked}>
                    {TEXTS.SKIP}
                  </Button>
                )}
              </div>
              {sourceSkipped && (
                <p className="text-sm text-muted-foreground" data-testid="guide-source-skipped">
                  {TEXTS.SOURCE_SKIPPED}
                </p>
              )}
            </>
          )}
        </section>
        <section className="flex flex-col gap-2">
          <h4 className="font-medium">{TEXTS.STEP_ASSETS}</h4>
          <div>
            <Button onClick={onAddAsset} data-guide-action="add-asset">
              {TEXTS.ADD_FIRST_ASSET}
            </Button>
          </div>
        </section>
      </CardContent>
      <CardFooter className="flex flex-wrap justify-between gap-2">
        {/* A full page load: demo mode is chosen when the page starts. */}
        <a href="/demo" className="text-sm text-muted-foreground underline underline-offset-4 hover:text-foreground">
          {TEXTS.SEE_DEMO}
        </a>
        <Button variant="ghost" onClick={onHide}>
          {TEXTS.HIDE}
        </Button>
      </CardFooter>
    </Card>
  );
}

function NextStep({ item }: { item: GuideItem }) {
  switch (item.id) {
    case 'unpriced':
      return (
        <>
          <span className="font-medium text-destructive">{unpricedText(item.count)}</span>
          {TEXTS.UNPRICED_DASH}
          <Link to="/settings" className={LINK}>
            {TEXTS.UNPRICED_LINK}
          </Link>
          {TEXTS.UNPRICED_REST}
        </>
      );
    case 'accounts':
      return (
        <>
          <Link to="/settings" className={LINK}>
            {TEXTS.ACCOUNTS_LINK}
          </Link>
          {TEXTS.ACCOUNTS_REST}
        </>
      );
    case 'purchaseDates':
      return (
        <>
          <Link to="/portfolio" className={LINK}>
            {TEXTS.DATES_LINK}
          </Link>
          {TEXTS.DATES_REST}
        </>
      );
    case 'benchmarkHistory':
      return (
        <>
          {TEXTS.BENCHMARK_TEXT}
          <a href="/pomoc#benchmark" className="underline underline-offset-4 hover:text-foreground">
            {TEXTS.BENCHMARK_LINK}
          </a>
          {TEXTS.BENCHMARK_REST}
        </>
      );
  }
}

export interface NextStepsCardProps {
  items: GuideItem[];
  onHide: MouseEventHandler<HTMLButtonElement>;
}

/** The concrete gaps of a portfolio that has data, one line each. */
export function NextStepsCard({ items, onHide }: NextStepsCardProps) {
  return (
    <Card data-testid="guide-next">
      <CardHeader>
        <CardTitle className="text-lg">{TEXTS.NEXT_TITLE}</CardTitle>
      </CardHeader>
      <CardContent>
        <ul className="flex list-disc flex-col gap-2 pl-5 text-sm">
          {items.map((item) => (
            <li key={item.id} data-testid={`guide-item-${item.id}`}>
              <NextStep item={item} />
            </li>
          ))}
        </ul>
      </CardContent>
      <CardFooter className="justify-end">
        <Button variant="ghost" onClick={onHide}>
          {TEXTS.HIDE}
        </Button>
      </CardFooter>
    </Card>
  );
}
