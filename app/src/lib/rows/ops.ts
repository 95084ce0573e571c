import type { OpSignature } from '../../core/ops';

type Where = Readonly<Record<string, unknown>>;
type Row = Record<string, unknown>;

/** Record-level access to every table, by the page's table names. */
export interface RowsOps {
  'rows.select': OpSignature<
    { table: string; where?: Where; orderBy?: readonly { field: string; desc?: boolean }[]; limit?: number },
    Row[]
  >;
  'rows.count': OpSignature<{ table: string; where?: Where | undefined }, number>;
  'rows.insert': OpSignature<{ table: string; values: Row | readonly Row[]; now: number }, Row | Row[]>;
  'rows.update': OpSignature<{ table: string; where: Where; set: Where }, number>;
  'rows.delete': OpSignature<{ table: string; where: Where }, number>;
}
