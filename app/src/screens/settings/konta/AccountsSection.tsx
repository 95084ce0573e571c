/** The user's accounts: list, create, rename, delete. */
export function AccountsSection() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-AccountsSection">W przygotowaniu.</p>;
}
