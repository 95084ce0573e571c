import { Copy } from 'lucide-react';
import { BaseCard } from '../ui/kit/BaseCard';

/** Shown while another tab holds the database; the start-up goes on by itself once it lets go. */
export function TabLockedScreen() {
  return (
    <div className="flex min-h-svh items-center justify-center pt-[max(1rem,env(safe-area-inset-top))] pr-[max(1rem,env(safe-area-inset-right))] pb-[max(1rem,env(safe-area-inset-bottom))] pl-[max(1rem,env(safe-area-inset-left))]">
      <BaseCard className="max-w-md" contentClassName="flex flex-col items-center gap-4 py-2 text-center">
        <Copy aria-hidden="true" className="size-8 text-muted-foreground" />
        <p>Vexilor jest otwarty w innej karcie. Zamknij ją — ta karta uruchomi się automatycznie.</p>
      </BaseCard>
    </div>
  );
}
