/** The user's own price sources. */
export function PriceSourcesSection() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-PriceSourcesSection">W przygotowaniu.</p>;
}
