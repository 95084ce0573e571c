import { usePriceSources } from '../../../lib/ownSource/usePriceSources';
import { PriceSourceDialog } from './PriceSourceDialog';

/**
 * The editor, always open, for a new source; closing it calls `onClose`. `onCloseAutoFocus` may send
 * the focus elsewhere when what opened the dialog has gone meanwhile.
 */
export function ConnectPriceSourceDialog({
  onClose,
  onCloseAutoFocus,
}: {
  onClose: () => void;
  onCloseAutoFocus?: (event: Event) => void;
}) {
  const { sources, assets, saveSource, testSource, inspectSheet } = usePriceSources();
  return (
    <PriceSourceDialog
      open
      onOpenChange={(open) => !open && onClose()}
      onCloseAutoFocus={onCloseAutoFocus}
      source={null}
      sources={sources}
      assets={assets}
      onSave={saveSource}
      onTest={testSource}
      onInspectSheet={inspectSheet}
    />
  );
}
