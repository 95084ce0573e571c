import { useCallback, useEffect, useRef, useState } from 'react';
import { beforeLeaving } from '../../lib/platform/leaving';
import { DEFAULT_PORTFOLIO_VIEW, getPortfolioView, setPortfolioView, type PortfolioView } from '../../lib/settings/settings';

const SAVE_DELAY_MS = 500;

function readView(): PortfolioView {
  try {
    return getPortfolioView();
  } catch (error) {
    console.warn('Failed to read the Portfel view:', error);
    return { ...DEFAULT_PORTFOLIO_VIEW };
  }
}

function save(view: PortfolioView): Promise<void> {
  return setPortfolioView(view).catch((error: unknown) => console.warn('Failed to save the Portfel view:', error));
}

/** The saved sort and filters: applied at once, saved 500 ms after the last change (and on leaving). */
export function usePortfolioView(): [PortfolioView, (next: PortfolioView) => void] {
  const [view, setView] = useState<PortfolioView>(readView);
  const pending = useRef<PortfolioView | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    const flush = async () => {
      clearTimeout(timer.current);
      const view = pending.current;
      pending.current = null;
      if (view) await save(view);
    };
    const onBeforeUnload = () => void flush();
    // A reload or a closed tab unmounts nothing: the pending view is written as the page is about to be
    // left, so that the database's own last save (on `pagehide`, which a browser fires after
    // `beforeunload`) already holds it. The desktop window's close is no unload: its handshake waits for
    // this write before its last save.
    window.addEventListener('beforeunload', onBeforeUnload);
    const removeLeavingWrite = beforeLeaving(flush);
    return () => {
      window.removeEventListener('beforeunload', onBeforeUnload);
      removeLeavingWrite();
      void flush();
    };
  }, []);

  const update = useCallback((next: PortfolioView) => {
    setView(next);
    pending.current = next;
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      if (pending.current) void save(pending.current);
      pending.current = null;
    }, SAVE_DELAY_MS);
  }, []);

  return [view, update];
}
