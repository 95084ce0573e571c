import { usePriceSources } from '../../../lib/ownSource/usePriceSources';
import { PriceSourceDialog } from './PriceSourceDialog';

/** The editor, always open, for a new source; closing it calls `onClose`. */
export function ConnectPriceSourceDialog({ onClose }: { onClose: () => void }) {
  const { sources, assets, saveSource, testSource, inspectSheet } = usePriceSources();
  return (
    <PriceSourceDialog
      open
      onOpenChange={(open) => !open && onClose()}
      source={null}
      sources={sources}
      assets={assets}
      onSave={saveSource}
      onTest={testSource}
      onInspectSheet={inspectSheet}
    />
  );
}
