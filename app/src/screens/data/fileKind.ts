/** What an incoming file is taken for, by its name and media type. */
export type IncomingKind = 'json' | 'csv' | null;

export function kindOfFile(name: string, type = ''): IncomingKind {
  const lower = name.toLowerCase();
  if (lower.endsWith('.json') || type === 'application/json') return 'json';
  if (lower.endsWith('.csv') || lower.endsWith('.txt') || type === 'text/csv') return 'csv';
  return null;
}

/** A file picked in the desktop shell: an extensionless name is JSON when its text opens an object. */
export function kindOfPickedFile(name: string, text: string): IncomingKind {
  const base = name.split(/[\\/]/).pop() ?? name;
  if (!base.includes('.')) return text.trimStart().startsWith('{') ? 'json' : 'csv';
  return kindOfFile(base);
}

export const ACCEPTED_FILES = '.csv,.txt,.json';
