import { Copy } from 'lucide-react';

/** Shown while another tab holds the database; the start-up goes on by itself once it lets go. */
export function TabLockedScreen() {
  return (
    <div className="flex min-h-svh items-center justify-center p-[max(1rem,env(safe-area-inset-top))_max(1rem,env(safe-area-inset-right))_max(1rem,env(safe-area-inset-bottom))_max(1rem,env(safe-area-inset-left))]">
      <div
        data-slot="card"
        className="flex w-full max-w-md flex-col items-center gap-4 rounded-xl border border-slate-200 bg-white p-6 text-center text-slate-800 shadow-sm dark:border-slate-800 dark:bg-slate-900 dark:text-slate-100"
      >
        <Copy aria-hidden="true" className="size-8 text-slate-500" />
        <p>Vexilor jest otwarty w innej karcie. Zamknij ją — ta karta uruchomi się automatycznie.</p>
      </div>
    </div>
  );
}
