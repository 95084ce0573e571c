import type { ReactNode } from 'react';
import { cn } from '../cn';
import { Card, CardContent, CardHeader, CardTitle } from './Card';

export interface BaseCardProps {
  children?: ReactNode;
  title?: ReactNode;
  className?: string;
  headerClassName?: string;
  contentClassName?: string;
  'data-testid'?: string;
}

/** The titled section card that screens are built from. */
export function BaseCard({
  children,
  title,
  className,
  headerClassName,
  contentClassName,
  'data-testid': testId,
}: BaseCardProps) {
  return (
    <Card
      data-testid={testId}
      className={cn('w-full p-4 transition-shadow duration-200 hover:shadow-md sm:p-5', className)}
    >
      {title !== undefined && (
        <CardHeader className={cn('p-0 pb-3 sm:pb-4', headerClassName)}>
          <CardTitle className="text-lg font-semibold sm:text-xl">{title}</CardTitle>
        </CardHeader>
      )}
      <CardContent className={cn('p-0', contentClassName)}>{children}</CardContent>
    </Card>
  );
}
