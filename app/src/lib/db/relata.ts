import type { Core } from '../../core/client';
import type { CoreArgsParam, CoreCaller, CoreOpName, CoreResult, ReadOp } from '../../core/ops';
import type { TableObject } from './schema';

export interface OrderBy<R> {
  field: keyof R & string;
  desc?: boolean;
}

export interface SelectOptions<R> {
  /** Equality on each given field; null matches NULL. */
  where?: Partial<R>;
  orderBy?: OrderBy<R>[];
  limit?: number;
}

/**
 * The synchronous read handle over the in-memory database: records and the core's read operations
 * (and those that need no database). Writes exist only on `RelataWriter`, which the write entry
 * points (`relataMutate`, `quietMutate`) hand to their change.
 */
export class RelataDb implements CoreCaller<ReadOp> {
  protected readonly core: Core;
  protected readonly now: () => number;

  constructor(core: Core, now: () => number = Date.now) {
    this.core = core;
    this.now = now;
  }

  select<R>(table: TableObject<R>, options: SelectOptions<R> = {}): R[] {
    return this.core.call('rows.select', { table: table.name, ...options }) as R[];
  }

  first<R>(table: TableObject<R>, where: Partial<R>): R | undefined {
    return this.select(table, { where, limit: 1 })[0];
  }

  count<R>(table: TableObject<R>, where?: Partial<R>): number {
    return this.core.call('rows.count', { table: table.name, where });
  }

  /** A read operation of the core, or one that needs no database. */
  call<K extends ReadOp>(operation: K, ...args: CoreArgsParam<K>): CoreResult<K> {
    return this.core.call(operation, ...args);
  }
}

/** The handle inside a write entry point: reads, record writes and every operation of the core. */
export class RelataWriter extends RelataDb implements CoreCaller<CoreOpName> {
  /** Inserts one record; a missing id and missing created/updated times are filled in. */
  insert<R>(table: TableObject<R>, values: Partial<R>): R {
    return this.core.call('rows.insert', { table: table.name, values, now: this.now() }) as R;
  }

  /** Inserts several records, all or none. */
  insertMany<R>(table: TableObject<R>, values: Partial<R>[]): R[] {
    return this.core.call('rows.insert', { table: table.name, values, now: this.now() }) as R[];
  }

  update<R>(table: TableObject<R>, where: Partial<R>, set: Partial<R>): number {
    return this.core.call('rows.update', { table: table.name, where, set });
  }

  delete<R>(table: TableObject<R>, where: Partial<R>): number {
    return this.core.call('rows.delete', { table: table.name, where });
  }

  /** Any operation of the core, write operations included. */
  override call<K extends CoreOpName>(operation: K, ...args: CoreArgsParam<K>): CoreResult<K> {
    // The same dispatch as the read handle's; only the type admits write operations here.
    return super.call(operation as ReadOp, ...(args as CoreArgsParam<ReadOp>)) as CoreResult<K>;
  }
}
