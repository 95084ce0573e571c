import { useState } from 'react';
import { useSelectedSubPortfolio } from '../../lib/accounts/hooks';
import { isDatabaseInitialized } from '../../lib/db';
import { Money } from '../../lib/money/money';
import { useNetWorth } from '../../lib/valuation/useNetWorth';
import { Button } from '../../ui/kit/Button';
import { Dialog, DialogContent, DialogTitle } from '../../ui/kit/Dialog';
import { UI_TEXTS } from '../../ui/texts';
import { QuickAddForm } from '../quickadd';
import { ScreenPlaceholder } from '../ScreenPlaceholder';

const TEXTS = UI_TEXTS.PL.PORTFOLIO;
const DASHBOARD = UI_TEXTS.PL.DASHBOARD;

/** Positions with their values, the structure view and the cash balances. */
export function PortfolioPage() {
  return (
    <ScreenPlaceholder testId="screen-portfolio" title={TEXTS.TITLE} cards={[TEXTS.ASSETS, TEXTS.CASH]}>
      {/* The application opens the database before its routes; nothing here opens it on its own. */}
      {isDatabaseInitialized() && <QuickAddEntry />}
    </ScreenPlaceholder>
  );
}

/** The net worth of the selected sub-portfolio and the way into quick add. */
function QuickAddEntry() {
  const { selectedId } = useSelectedSubPortfolio();
  const { totalNetWorth, loading, error } = useNetWorth(selectedId ?? undefined);
  const [adding, setAdding] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  return (
    <>
      <div className="flex flex-wrap items-center gap-3">
        <Button onClick={() => setAdding(true)} data-testid="portfolio-add-asset">
          {DASHBOARD.ADD_ASSET_BTN}
        </Button>
        <p className="text-sm" data-testid="portfolio-net-worth" aria-busy={loading}>
          {DASHBOARD.NET_WORTH}: {error ?? (loading ? '…' : Money.fromJSON(totalNetWorth).format())}
        </p>
      </div>
      {notice && (
        <p role="status" className="text-sm text-muted-foreground" data-testid="portfolio-notice">
          {notice}
        </p>
      )}
      <Dialog open={adding} onOpenChange={setAdding}>
        <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-2xl">
          <DialogTitle className="sr-only">{UI_TEXTS.PL.QUICK_ADD.FORM_TITLE}</DialogTitle>
          <QuickAddForm
            className="border-0 p-0 shadow-none ring-0 hover:shadow-none sm:p-0"
            defaultSubPortfolioId={selectedId ?? undefined}
            onSuccess={(message) => {
              setNotice(message);
              setAdding(false);
            }}
          />
        </DialogContent>
      </Dialog>
    </>
  );
}
