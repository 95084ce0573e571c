/** Master password: enable, change, disable, auto-lock. */
export function SecuritySection() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-SecuritySection">W przygotowaniu.</p>;
}
