import type { OpSignature } from '../../core/ops';

export interface EngineSchema {
  valueLists: Record<string, string[]>;
  tables: Record<string, { table: string; fields: string[] }>;
  accountTypes: string[];
}

export interface ColumnInfo {
  name: string;
  type: string;
  notnull: number;
  dflt_value: unknown;
  pk: number;
}

/** Opening the database: migration, seed data, the schema as the page sees it. */
export interface DbOps {
  'db.migrate': OpSignature<Record<string, never>, null>;
  'db.seedAssets': OpSignature<{ now: number }, null>;
  'db.ensureDefaultAccount': OpSignature<{ now: number }, null>;
  /** SQLite's quick check of the open image ("ok"); every opening runs it too. */
  'db.quickCheck': OpSignature<Record<string, never>, string>;
  'db.tableInfo': OpSignature<{ table: string }, ColumnInfo[]>;
  'db.schema': OpSignature<Record<string, never>, EngineSchema>;
  /** The asset-type labels as {code: label}, in the order of the schema's list. */
  'db.assetTypeLabels': OpSignature<Record<string, never>, Record<string, string>>;
}
