/** Clearing the database, the request log, diagnostics. */
export function MaintenanceSection() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-MaintenanceSection">W przygotowaniu.</p>;
}
