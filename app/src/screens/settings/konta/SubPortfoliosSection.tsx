/** The user's sub-portfolios: list, create, rename, delete. */
export function SubPortfoliosSection() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-SubPortfoliosSection">W przygotowaniu.</p>;
}
