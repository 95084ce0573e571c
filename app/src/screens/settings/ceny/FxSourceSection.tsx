/** Where exchange rates come from. */
export function FxSourceSection() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-FxSourceSection">W przygotowaniu.</p>;
}
