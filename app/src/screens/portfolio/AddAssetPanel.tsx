/** The add panel: the quick-add form once it exists in this build. */
export function AddAssetPanel({ onSuccess, onError }: { onSuccess: (message: string) => void; onError: (message: string) => void }) {
  void onSuccess;
  void onError;
  return <p className="text-sm text-muted-foreground">Szybkie dodawanie aktywów</p>;
}
