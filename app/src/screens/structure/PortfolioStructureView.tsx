import { useId } from 'react';
import { useSearchParams } from 'react-router';
import { useSelectedSubPortfolio } from '../../lib/accounts/hooks';
import { Card, CardContent } from '../../ui/kit/Card';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { UI_TEXTS, fillText } from '../../ui/texts';
import { AllocationBars } from './AllocationBars';
import { STRUCTURE_DIMENSIONS, structureDimensionOf } from './dimensions';
import { PortfolioPills } from '../../ui/PortfolioPills';
import { useStructureAllocation } from './useStructureAllocation';

const TEXTS = UI_TEXTS.PL.PORTFOLIO;
export const DIMENSION_PARAM = 'wymiar';

/** How the portfolio, or the chosen sub-portfolio, splits along one dimension. */
export function PortfolioStructureView() {
  const selectId = useId();
  const [params, setParams] = useSearchParams();
  const definition = structureDimensionOf(params.get(DIMENSION_PARAM));
  const { selectedId, select, isPending, subPortfolios, loading: subPortfoliosLoading } = useSelectedSubPortfolio();
  const { items, isEmpty, loading, error } = useStructureAllocation(selectedId, definition.key);

  const choose = (key: string) =>
    setParams(
      (old) => {
        const next = new URLSearchParams(old);
        next.set(DIMENSION_PARAM, key);
        return next;
      },
      { replace: true },
    );

  return (
    <div className="flex flex-col gap-4" data-testid="portfolio-structure">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <PortfolioPills
          subPortfolios={subPortfolios}
          selectedId={selectedId}
          onSelect={select}
          busy={isPending || loading || subPortfoliosLoading}
        />
        <div className="flex items-center gap-2">
          <Label htmlFor={selectId}>{TEXTS.STRUCTURE_DIMENSION_LABEL}</Label>
          <Select
            id={selectId}
            value={definition.key}
            onChange={(event) => choose(event.target.value)}
            data-testid="structure-dimension"
            className="w-auto"
          >
            {STRUCTURE_DIMENSIONS.map((d) => (
              <option key={d.key} value={d.key}>
                {d.label}
              </option>
            ))}
          </Select>
        </div>
      </div>
      <p className="text-sm text-muted-foreground" data-testid="structure-explanation">
        {definition.explanation}
      </p>
      {error ? (
        <Card>
          <CardContent className="pt-6 text-destructive" role="alert">
            {TEXTS.ERROR_PREFIX} {error}
          </CardContent>
        </Card>
      ) : loading ? (
        <Card>
          <CardContent className="pt-6 text-muted-foreground" aria-busy="true">
            {TEXTS.LOADING}
          </CardContent>
        </Card>
      ) : isEmpty ? (
        <Card data-testid="structure-empty">
          <CardContent className="flex flex-col gap-1 pt-6">
            <p>{fillText(TEXTS.STRUCTURE_EMPTY, { noun: definition.emptyNoun ?? '' })}</p>
            <p className="text-sm text-muted-foreground">{TEXTS.STRUCTURE_EMPTY_HINT}</p>
          </CardContent>
        </Card>
      ) : (
        <AllocationBars title={definition.label} items={items} />
      )}
    </div>
  );
}
