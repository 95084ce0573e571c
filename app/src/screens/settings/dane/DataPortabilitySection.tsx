/** Backups, transactions CSV and import. */
export function DataPortabilitySection() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-DataPortabilitySection">W przygotowaniu.</p>;
}
