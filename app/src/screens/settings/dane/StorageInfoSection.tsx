/** Where the data is kept on this device. */
export function StorageInfoSection() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-StorageInfoSection">W przygotowaniu.</p>;
}
