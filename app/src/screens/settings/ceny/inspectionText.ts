import { INSPECTED_ROLES, type InspectedRole, type RoleStatus, type SheetInspection } from '../../../lib/ownSource/sheetInspection';
import { countOf, NOUNS } from '../../../ui/plural';

export interface InspectionLine {
  text: string;
  error?: boolean;
  muted?: boolean;
}

const ROLE_LABELS: Record<InspectedRole, string> = {
  ceny: 'Ceny',
  katalog: 'Katalog',
  historia_mies: 'Historia miesięczna',
  historia_rok: 'Historia roczna',
};

export function roleStatusText(status: RoleStatus): string {
  switch (status.state) {
    case 'found':
      return `znaleziono (zakładka ${status.gid ?? ''})`;
    case 'recognized':
      return 'rozpoznane — używane w przyszłej wersji';
    case 'missing':
      return 'brak w spisie';
    case 'error':
      return status.message ?? '';
  }
}

/** The lines that report what a published sheet holds, in the order the editor shows them. */
export function inspectionLines(inspection: SheetInspection): InspectionLine[] {
  const lines: InspectionLine[] = INSPECTED_ROLES.map((role) => ({
    text: `${ROLE_LABELS[role]}: ${roleStatusText(inspection.status[role])}`,
    error: inspection.status[role].state === 'error',
  }));
  const prices = inspection.prices;
  if (prices) {
    lines.push({ text: `Ceny: ${countOf(prices.rows, NOUNS.row)}, ${countOf(prices.tickers, NOUNS.instrument)}` });
    lines.push({ text: `Aktywne wiersze: ${prices.active} / 500` });
    if (prices.inactiveHeld.length > 0)
      lines.push({
        text: `Wyłączone w arkuszu: ${prices.inactiveHeld.join(', ')} — ustaw „tak” w kolumnie Aktywny`,
        error: true,
      });
    for (const row of prices.dropped)
      lines.push({ text: `${row.ticker}: wiersz ${row.row}, „${row.value}”`, muted: true });
  }
  const catalog = inspection.catalog;
  if (catalog) {
    lines.push({ text: `Katalog: ${countOf(catalog.count, NOUNS.instrument)}` });
    if (catalog.warnings.length > 0) {
      lines.push({ text: 'Uwagi do katalogu (pola zostaną puste):', muted: true });
      for (const warning of catalog.warnings) lines.push({ text: warning, muted: true });
    }
  }
  return lines;
}
