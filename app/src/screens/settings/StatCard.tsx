import type { ReactNode } from 'react';
import { BaseCard } from '../../ui/kit/BaseCard';

/** A small titled card of the diagnostics page. */
export function StatCard({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <BaseCard
      title={
        <span className="flex items-center gap-2 text-base">
          {icon}
          {title}
        </span>
      }
    >
      <div className="flex flex-col gap-1 text-sm">{children}</div>
    </BaseCard>
  );
}
