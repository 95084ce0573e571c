/** Theme and what the menu and the portfolio show. */
export function AppearanceSection() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-AppearanceSection">W przygotowaniu.</p>;
}
