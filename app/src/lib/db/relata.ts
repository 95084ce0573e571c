import type { Core } from '../../core/client';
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
 * The synchronous handle for reads and for building writes over the in-memory database. Writes
 * made through it belong inside `relataMutate` (or `quietMutate` for the network log).
 */
export class RelataDb {
  readonly #core: Core;
  readonly #now: () => number;

  constructor(core: Core, now: () => number = Date.now) {
    this.#core = core;
    this.#now = now;
  }

  select<R>(table: TableObject<R>, options: SelectOptions<R> = {}): R[] {
    return this.#core.call<R[]>('rows.select', { table: table.name, ...options });
  }

  first<R>(table: TableObject<R>, where: Partial<R>): R | undefined {
    return this.select(table, { where, limit: 1 })[0];
  }

  count<R>(table: TableObject<R>, where?: Partial<R>): number {
    return this.#core.call<number>('rows.count', { table: table.name, where });
  }

  /** Inserts one record; a missing id and missing created/updated times are filled in. */
  insert<R>(table: TableObject<R>, values: Partial<R>): R {
    return this.#core.call<R>('rows.insert', { table: table.name, values, now: this.#now() });
  }

  /** Inserts several records, all or none. */
  insertMany<R>(table: TableObject<R>, values: Partial<R>[]): R[] {
    return this.#core.call<R[]>('rows.insert', { table: table.name, values, now: this.#now() });
  }

  update<R>(table: TableObject<R>, where: Partial<R>, set: Partial<R>): number {
    return this.#core.call<number>('rows.update', { table: table.name, where, set });
  }

  delete<R>(table: TableObject<R>, where: Partial<R>): number {
    return this.#core.call<number>('rows.delete', { table: table.name, where });
  }

  /** Any named operation of the core. */
  call<T = unknown>(operation: string, args: Record<string, unknown> = {}): T {
    return this.#core.call<T>(operation, args);
  }
}
