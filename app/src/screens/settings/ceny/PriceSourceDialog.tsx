import { type ReactNode, type RefObject, useId, useMemo, useRef, useState } from 'react';
import { PRICEABLE_ASSET_TYPES, type AssetRecord, type AssetType, type PriceSourceRecord } from '../../../lib/db/schema';
import { Money } from '../../../lib/money/money';
import { typedNumbersRead } from '../../../lib/money/typedNumber';
import type { SourceTestResult } from '../../../lib/ownSource/ownSource';
import {
  isInspectionFailure,
  type SheetColumnNames,
  type SheetInspection,
  type SheetInspectionFailure,
} from '../../../lib/ownSource/sheetInspection';
import {
  FACTOR_RULES,
  formToSource,
  OWN_SOURCE_NETWORK_HINT,
  ownSourceErrorText,
  PRICE_SOURCE_FORM_DEFAULTS,
  REFRESH_INTERVAL_LABELS,
  REFRESH_INTERVAL_MINUTES,
  SHEET_SOURCE_DEFAULTS,
  sheetFormDefaults,
  sheetPartOf,
  sourceToForm,
  type PriceSourceForm,
  type PriceSourcePayload,
  type SheetFormPart,
  type SourceTestFailure,
} from '../../../lib/ownSource/sourceRules';
import { publishedSheetCsvUrl } from '../../../lib/sheet/sheetTemplate';
import { ASSET_TYPE_SHORT_LABELS } from '../../quickadd/schemas';
import { cn } from '../../../ui/cn';
import { countOf, NOUNS } from '../../../ui/plural';
import { Button } from '../../../ui/kit/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/kit/Dialog';
import { DecimalInput } from '../../../ui/kit/DecimalInput';
import { Input } from '../../../ui/kit/Input';
import { Label } from '../../../ui/kit/Label';
import { Select } from '../../../ui/kit/Select';
import { useFieldRefusal } from '../../../ui/useFieldRefusal';
import { useRefocus } from '../../../ui/useRefocus';
import { inspectionLines } from './inspectionText';
import { plDate } from './format';

/** The spreadsheet service's copy page of the program's published price template. */
export const PRICE_TEMPLATE_COPY_URL = 'https://docs.google.com/spreadsheets/d/1vexilorPriceTemplate/copy';

type PricedAsset = Pick<AssetRecord, 'ticker' | 'type' | 'name'>;
/** A refused save may name the refused field by the record's path (`name`, `mapping.priceColumn`, `tickerMap.ACME`). */
type SaveAnswer = { success: true } | { success: false; error: string; field?: string };

/** The props that mark a field as the one a save refused. */
type MarkField = ReturnType<typeof useFieldRefusal>['marked'];

export interface PriceSourceDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Where the focus goes once the dialog has closed, when not back to what opened it. */
  onCloseAutoFocus?: (event: Event) => void;
  source: PriceSourceRecord | null;
  sources: readonly PriceSourceRecord[];
  assets: readonly PricedAsset[];
  onSave: (payload: PriceSourcePayload, id?: string) => Promise<SaveAnswer>;
  onTest: (payload: PriceSourcePayload, sourceTicker: string) => Promise<SourceTestResult | SourceTestFailure>;
  onInspectSheet: (
    link: string,
    columns: SheetColumnNames,
    tickers: readonly string[],
  ) => Promise<SheetInspection | SheetInspectionFailure>;
}

type Mode = 'sheet' | 'custom';

const PRICE_COLUMN_LABELS: Record<string, string> = { ticker: 'ticker', price: 'cena', currency: 'waluta', date: 'data' };
const CATALOG_COLUMN_LABELS: Record<string, string> = {
  ticker: 'ticker',
  googleTicker: 'ticker Google',
  isin: 'ISIN',
  name: 'nazwa',
  type: 'typ',
  listingCurrency: 'waluta notowania',
  assetClass: 'klasa aktywów',
  region: 'region',
  marketType: 'typ rynku',
  theme: 'temat',
  exposureCurrency: 'waluta ekspozycji',
};

/** Fields of the form that a source test does not read: the request and its reading stay the same. */
const FIELDS_A_TEST_IGNORES: ReadonlySet<string> = new Set<keyof PriceSourceForm>(['name', 'assetTypes', 'minRefreshMinutes']);

const isTestSuccess = (result: SourceTestResult | SourceTestFailure): result is Extract<SourceTestResult, { rows: number }> =>
  'rows' in result && typeof result.rows === 'number';

function Field({ label, htmlFor, hint, children }: { label: string; htmlFor: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <Label htmlFor={htmlFor}>{label}</Label>
      {children}
      {hint !== undefined && <p className="text-xs text-muted-foreground">{hint}</p>}
    </div>
  );
}

/** Adding or editing an own price source: a published sheet (recommended) or a custom address. */
export function PriceSourceDialog({
  open,
  onOpenChange,
  onCloseAutoFocus,
  source,
  sources,
  assets,
  onSave,
  onTest,
  onInspectSheet,
}: PriceSourceDialogProps) {
  const id = useId();
  const editing = source !== null;
  const initialMode: Mode = source && source.kind !== 'sheet' ? 'custom' : 'sheet';
  const storedLink = useMemo(() => {
    const key = (source?.mapping.sheet as { key?: string } | undefined)?.key;
    return source?.kind === 'sheet' && key ? publishedSheetCsvUrl(key) : '';
  }, [source]);

  const [mode, setMode] = useState<Mode>(initialMode);
  const [form, setForm] = useState<PriceSourceForm>(() => (source ? sourceToForm(source) : { ...SHEET_SOURCE_DEFAULTS }));
  const [sheet, setSheet] = useState<SheetFormPart>(() =>
    source?.kind === 'sheet' ? sheetPartOf(source, storedLink) : sheetFormDefaults(),
  );
  const [inspection, setInspection] = useState<SheetInspection | null>(null);
  const [confirmed, setConfirmed] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [testTicker, setTestTicker] = useState('');
  const [testing, setTesting] = useState(false);
  const [testOutcome, setTestOutcome] = useState<SourceTestResult | SourceTestFailure | null>(null);
  const busy = saving || testing;
  // Both buttons are disabled while they work, which takes the focus off them; it comes back once the
  // dialog stays open with the outcome.
  const [saveRef, refocusSave] = useRefocus<HTMLButtonElement>();
  const [testRef, refocusTest] = useRefocus<HTMLButtonElement>();
  // A save refused for one field marks it, describes it by the save error and takes the focus there,
  // in place of the save button's own hand-back.
  const saveErrorId = `${id}-save-error`;
  const refusal = useFieldRefusal(busy, saveErrorId, () => setSaveError(null));
  // A test the record rules refuse does the same, the field described by the test's message.
  const testErrorId = `${id}-test-error`;
  const testRefusal = useFieldRefusal(busy, testErrorId);
  const marked: MarkField = (fieldId) => ({ ...testRefusal.marked(fieldId), ...refusal.marked(fieldId) });
  const clearRefusals = () => {
    refusal.refuse(null);
    testRefusal.refuse(null);
  };

  // Moves with every change of the form, of the sheet's link and columns or of the test's instrument:
  // a test answer or a sheet's reading that comes back after one is of what the form no longer holds.
  const edits = useRef(0);
  // Moves only with a change of what a test asks: a name typed, a type ticked or the refresh interval
  // chosen while "Testuję…" runs leave the address and the instrument as they were, and their answer
  // (with the separator it detected) is still the form's.
  const testAsks = useRef(0);
  const update = (patch: Partial<PriceSourceForm>) => {
    edits.current += 1;
    if (Object.keys(patch).some((key) => !FIELDS_A_TEST_IGNORES.has(key))) testAsks.current += 1;
    // The rows of other tickers are told apart by their place: a removed row moves the ones after it
    // up, and a refusal's mark on one of them would then stand on another ticker's row.
    if (patch.tickerMap && patch.tickerMap.length < form.tickerMap.length)
      for (const by of [refusal, testRefusal]) if (by.field?.startsWith(`${id}-map-`)) by.refuse(null);
    setForm((f) => ({ ...f, ...patch }));
  };
  const changeSheet = (change: (part: SheetFormPart) => SheetFormPart) => {
    edits.current += 1;
    setSheet(change);
  };
  const changeTestTicker = (ticker: string) => {
    edits.current += 1;
    testAsks.current += 1;
    setTestTicker(ticker);
  };
  const sourceTickerOf = (ticker: string) => form.tickerMap.find((row) => row.ticker === ticker)?.sourceTicker || ticker;
  const chosenAssets = assets.filter((a) => form.assetTypes.includes(a.type));
  const heldSourceTickers = chosenAssets.map((a) => sourceTickerOf(a.ticker));
  const confirmKey = `${sheet.link.trim()}\n${heldSourceTickers.join(',')}`;
  const holderOf = (type: AssetType) => sources.find((s) => s.id !== source?.id && s.assetTypes.includes(type));

  /** The id of the form's field that a refusal's record path names, or null when no field shows it. */
  const fieldIdOf = (path: string | undefined): string | null => {
    if (!path) return null;
    const [head = '', second = ''] = path.split('.');
    if (head === 'name') return `${id}-name`;
    if (head === 'minRefreshMinutes') return `${id}-refresh`;
    if (mode === 'sheet') {
      const priceColumn = Object.keys(PRICE_COLUMN_LABELS).find((key) => `${key}Column` === second);
      if (head === 'mapping' && priceColumn) return `${id}-p-${priceColumn}`;
      const catalogPrefix = 'mapping.sheet.catalogColumns.';
      if (path.startsWith(catalogPrefix)) return `${id}-c-${path.slice(catalogPrefix.length)}`;
      return head === 'mapping' && second === 'sheet' ? `${id}-link` : null;
    }
    switch (head) {
      case 'urlTemplate':
        return `${id}-url`;
      case 'apiKey':
        return `${id}-key`;
      case 'currency':
        // Without a currency the form names the answer's currency field instead of a fixed code.
        if (form.currencyMode === 'fixed') return `${id}-currency`;
        return form.kind === 'json' ? `${id}-currencyPath` : `${id}-currencyColumn`;
      case 'factor':
        return `${id}-factor`;
      case 'decimalSeparator':
        return `${id}-separator`;
      case 'mapping':
        return second === '' ? null : `${id}-${second}`;
      case 'tickerMap': {
        const ticker = path.slice('tickerMap.'.length);
        const index = form.tickerMap.findIndex((row) => row.ticker.trim() === ticker.trim());
        return index < 0 ? null : `${id}-map-${index}`;
      }
      default:
        return null;
    }
  };

  /** Marks the refused field (none: the message is about the whole form); a closed section opens to show it. */
  const refuseField = (fieldId: string | null, by = refusal) => {
    const field = fieldId ? document.getElementById(fieldId) : null;
    const details = field?.closest('details');
    if (details && !details.open) details.open = true;
    by.refuse(field ? fieldId : null);
  };

  const switchMode = (next: Mode) => {
    setMode(next);
    edits.current += 1;
    testAsks.current += 1;
    setForm({ ...(next === 'sheet' ? SHEET_SOURCE_DEFAULTS : PRICE_SOURCE_FORM_DEFAULTS) });
    setSheet(sheetFormDefaults());
    setInspection(null);
    setConfirmed(null);
    setSaveError(null);
    setTestOutcome(null);
    clearRefusals();
  };

  /** True when the source was saved and the dialog closes. */
  const finishSave = async (payload: PriceSourcePayload): Promise<boolean> => {
    const result = await onSave(payload, source?.id);
    if (result.success) onOpenChange(false);
    else {
      setSaveError(result.error || 'Błąd zapisu');
      refuseField(fieldIdOf(result.field));
    }
    return result.success;
  };

  const saveSheet = async (): Promise<boolean> => {
    const common = {
      name: form.name,
      assetTypes: form.assetTypes,
      tickerMap: formToSource(form, null).tickerMap,
      minRefreshMinutes: form.minRefreshMinutes,
    };
    const columns = {
      tickerColumn: sheet.prices.ticker ?? '',
      priceColumn: sheet.prices.price ?? '',
      currencyColumn: sheet.prices.currency ?? '',
      dateColumn: sheet.prices.date ?? '',
      delimiter: ',',
    };
    if (source?.kind === 'sheet' && sheet.link.trim() === storedLink) {
      const stored = source.mapping as Record<string, unknown> & { sheet: Record<string, unknown> };
      return finishSave({
        ...common,
        kind: 'sheet',
        urlTemplate: source.urlTemplate,
        apiKey: '',
        headers: null,
        mapping: { ...columns, sheet: { ...stored.sheet, catalogColumns: sheet.catalog } },
        factor: '1',
        ...(typeof stored.decimalSeparator === 'string' ? { decimalSeparator: stored.decimalSeparator } : {}),
      });
    }
    const asked = edits.current;
    const result = await onInspectSheet(sheet.link, { prices: sheet.prices, catalog: sheet.catalog }, heldSourceTickers);
    // Changed while it was read: the user presses "Połącz" again for what the form holds now.
    if (edits.current !== asked) return false;
    if (isInspectionFailure(result)) {
      setInspection(null);
      setSaveError(result.kind === 'network' ? OWN_SOURCE_NETWORK_HINT : result.message);
      // A link that is no published link, or whose document is not published, is the link's fault.
      if (result.kind === 'link' || result.kind === 'unpublished') refuseField(`${id}-link`);
      return false;
    }
    setInspection(result);
    const ceny = result.status.ceny;
    if (ceny.state !== 'found' || ceny.gid === undefined) {
      setSaveError(ceny.state === 'missing' ? 'Spis arkusza nie wskazuje zakładki ceny' : (ceny.message ?? ''));
      return false;
    }
    if ((result.prices?.inactiveHeld.length ?? 0) > 0 && confirmed !== confirmKey) {
      setConfirmed(confirmKey);
      return false;
    }
    const separator =
      result.prices?.decimalSeparator ??
      (typeof source?.mapping.decimalSeparator === 'string' ? source.mapping.decimalSeparator : null);
    if (!separator) {
      setSaveError('Nie da się ustalić separatora dziesiętnego — dodaj ceny do zakładki ceny');
      return false;
    }
    return finishSave({
      ...common,
      kind: 'sheet',
      urlTemplate: publishedSheetCsvUrl(result.key, ceny.gid),
      apiKey: '',
      headers: null,
      mapping: {
        ...columns,
        sheet: { key: result.key, roles: result.roles, version: result.version, catalogColumns: sheet.catalog },
      },
      factor: '1',
      decimalSeparator: separator,
      activeRows: result.prices?.active ?? null,
    });
  };

  const save = async () => {
    setSaving(true);
    setSaveError(null);
    clearRefusals();
    let saved = false;
    try {
      saved = mode === 'sheet' ? await saveSheet() : await finishSave(formToSource(form, source?.headers ?? null));
    } catch (error) {
      setSaveError(error instanceof Error && error.message ? error.message : 'Błąd zapisu');
    } finally {
      setSaving(false);
      if (!saved) refocusSave();
    }
  };

  const test = async () => {
    setTesting(true);
    setTestOutcome(null);
    clearRefusals();
    const asked = testAsks.current;
    const formAsked = edits.current;
    try {
      const outcome = await onTest(formToSource(form, source?.headers ?? null), sourceTickerOf(testTicker.trim()));
      if (testAsks.current !== asked) return;
      // A refusal of the record (a missing name, no type) is of every field: one changed since may be its mend.
      if ('kind' in outcome && outcome.kind === 'invalid' && edits.current !== formAsked) return;
      setTestOutcome(outcome);
      if ('kind' in outcome && outcome.kind === 'invalid') refuseField(fieldIdOf(outcome.field), testRefusal);
      if (isTestSuccess(outcome) && !form.decimalSeparator) {
        const detected = outcome.detectedSeparator;
        if (detected === ',' || detected === '.') update({ decimalSeparator: detected });
      }
    } finally {
      setTesting(false);
      refocusTest();
    }
  };

  const awaitingConfirm = mode === 'sheet' && confirmed === confirmKey && (inspection?.prices?.inactiveHeld.length ?? 0) > 0;
  const saveLabel = saving
    ? 'Łączę…'
    : mode === 'custom'
      ? 'Zapisz'
      : awaitingConfirm
        ? 'Połącz mimo to'
        : editing
          ? 'Zapisz'
          : 'Połącz';
  const factorUnread = mode === 'custom' && form.currencyMode === 'fixed' && !typedNumbersRead([form.factor, FACTOR_RULES]);
  const saveDisabled = busy || (mode === 'sheet' && sheet.link.trim() === '') || factorUnread;

  const typesFieldset = (
    <fieldset className="flex flex-col gap-2">
      <legend className="mb-1 text-sm font-medium">Typy instrumentów z tego źródła</legend>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
        {PRICEABLE_ASSET_TYPES.map((type) => {
          const checked = form.assetTypes.includes(type);
          const holder = holderOf(type);
          return (
            <div key={type} className="flex flex-col">
              <label className="flex items-center gap-2 text-sm">
                <input
                  type="checkbox"
                  checked={checked}
                  onChange={() =>
                    update({
                      assetTypes: checked ? form.assetTypes.filter((t) => t !== type) : [...form.assetTypes, type],
                    })
                  }
                />
                {ASSET_TYPE_SHORT_LABELS[type]}
              </label>
              {checked && holder && <span className="pl-6 text-xs text-muted-foreground wrap-anywhere">{`przeniesiono z: ${holder.name}`}</span>}
            </div>
          );
        })}
      </div>
    </fieldset>
  );

  const refreshSelect = (
    <Field label="Minimalny odstęp odświeżania" htmlFor={`${id}-refresh`}>
      <Select
        id={`${id}-refresh`}
        {...refusal.marked(`${id}-refresh`)}
        value={form.minRefreshMinutes}
        onChange={(e) => update({ minRefreshMinutes: Number(e.target.value) })}
      >
        {REFRESH_INTERVAL_MINUTES.map((minutes) => (
          <option key={minutes} value={minutes}>
            {REFRESH_INTERVAL_LABELS[minutes]}
          </option>
        ))}
      </Select>
    </Field>
  );

  return (
    <Dialog open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      <DialogContent
        className="max-h-[90vh] overflow-y-auto sm:max-w-2xl"
        data-testid="price-source-dialog"
        onCloseAutoFocus={onCloseAutoFocus}
      >
        <DialogHeader>
          <DialogTitle>{editing ? 'Edytuj źródło cen' : 'Dodaj źródło cen'}</DialogTitle>
          <DialogDescription className="sr-only">
            {mode === 'sheet' ? 'Opublikowany arkusz z cenami' : 'Własny adres z cenami'}
          </DialogDescription>
        </DialogHeader>

        {!editing && (
          <Button
            variant="link"
            className="h-auto w-fit p-0 text-left whitespace-normal"
            onClick={() => switchMode(mode === 'sheet' ? 'custom' : 'sheet')}
            disabled={busy}
          >
            {mode === 'sheet' ? 'Masz inne źródło? Własny adres (JSON lub CSV)' : '← Arkusz Vexilora (zalecane)'}
          </Button>
        )}

        {mode === 'sheet' ? (
          <div className="flex flex-col gap-4">
            <div className="flex flex-col gap-2 text-sm">
              <p>Jeden link do Twojej kopii szablonu daje ceny i katalog instrumentów z klasyfikacją.</p>
              <ol className="list-decimal pl-5 text-muted-foreground">
                <li>Skopiuj szablon do swojego Dysku Google (albo zbuduj arkusz według opisu formatu).</li>
                <li>Plik → Udostępnij → Opublikuj w internecie.</li>
                <li>Wybierz „Cały dokument” i opublikuj.</li>
                <li>Wklej poniżej link, który pokaże Google.</li>
              </ol>
              <a href={PRICE_TEMPLATE_COPY_URL} target="_blank" rel="noreferrer" className="w-fit text-primary underline">
                Skopiuj szablon
              </a>
              <p className="text-warning">
                Wszystko w opublikowanym dokumencie jest publiczne — nie wpisuj tam swoich pozycji.
              </p>
            </div>
            <Field label="Link do opublikowanego arkusza" htmlFor={`${id}-link`}>
              <Input
                id={`${id}-link`}
                {...refusal.marked(`${id}-link`)}
                value={sheet.link}
                placeholder="https://docs.google.com/spreadsheets/d/e/…/pubhtml"
                onChange={(e) => changeSheet((s) => ({ ...s, link: e.target.value }))}
              />
            </Field>
            {typesFieldset}
            {inspection && <InspectionResult inspection={inspection} />}
            <details className="rounded-md border p-3">
              <summary className="cursor-pointer text-sm font-medium">Zaawansowane</summary>
              <div className="mt-3 flex flex-col gap-3">
                <Field label="Nazwa" htmlFor={`${id}-name`}>
                  <Input
                    id={`${id}-name`}
                    {...refusal.marked(`${id}-name`)}
                    value={form.name}
                    onChange={(e) => update({ name: e.target.value })}
                  />
                </Field>
                {refreshSelect}
                <p className="text-sm font-medium">Nazwy kolumn</p>
                <p className="text-xs text-muted-foreground">
                  Zmień tylko, jeśli nagłówki w Twoim arkuszu są inne niż w szablonie.
                </p>
                <div className="grid gap-2 sm:grid-cols-2">
                  {Object.keys(PRICE_COLUMN_LABELS).map((key) => (
                    <Field key={`p-${key}`} label={`Ceny: ${PRICE_COLUMN_LABELS[key]}`} htmlFor={`${id}-p-${key}`}>
                      <Input
                        id={`${id}-p-${key}`}
                        {...refusal.marked(`${id}-p-${key}`)}
                        value={sheet.prices[key] ?? ''}
                        onChange={(e) => changeSheet((s) => ({ ...s, prices: { ...s.prices, [key]: e.target.value } }))}
                      />
                    </Field>
                  ))}
                  {Object.keys(CATALOG_COLUMN_LABELS).map((key) => (
                    <Field key={`c-${key}`} label={`Katalog: ${CATALOG_COLUMN_LABELS[key]}`} htmlFor={`${id}-c-${key}`}>
                      <Input
                        id={`${id}-c-${key}`}
                        {...refusal.marked(`${id}-c-${key}`)}
                        value={sheet.catalog[key] ?? ''}
                        onChange={(e) => changeSheet((s) => ({ ...s, catalog: { ...s.catalog, [key]: e.target.value } }))}
                      />
                    </Field>
                  ))}
                </div>
              </div>
            </details>
          </div>
        ) : (
          <CustomFields
            id={id}
            form={form}
            update={update}
            storedHeaders={source?.headers ?? null}
            editedHasKey={Boolean(source?.apiKey)}
            editing={editing}
            assets={assets}
            chosenAssets={chosenAssets}
            typesFieldset={typesFieldset}
            refreshSelect={refreshSelect}
            test={{
              ticker: testTicker,
              setTicker: changeTestTicker,
              run: test,
              running: testing,
              outcome: testOutcome,
              busy,
            }}
            testButtonRef={testRef}
            testErrorId={testErrorId}
            marked={marked}
          />
        )}

        <p className="text-xs text-muted-foreground">Dane podlegają warunkom źródła — odpowiadasz za ich przestrzeganie.</p>
        {saveError && (
          <p
            id={saveErrorId}
            role="alert"
            className="min-w-0 text-sm text-destructive wrap-anywhere"
            data-testid="price-source-save-error"
          >
            {saveError}
          </p>
        )}
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
            Anuluj
          </Button>
          <Button ref={saveRef} disabled={saveDisabled} onClick={() => void save()}>
            {saveLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function InspectionResult({ inspection }: { inspection: SheetInspection }) {
  return (
    <div className="flex min-w-0 flex-col gap-1 rounded-md border p-3 text-sm wrap-anywhere" data-testid="sheet-inspection">
      {inspectionLines(inspection).map((line, index) => (
        <p key={index} className={cn(line.error && 'text-destructive', line.muted && 'text-muted-foreground')}>
          {line.text}
        </p>
      ))}
    </div>
  );
}

interface TestBox {
  ticker: string;
  setTicker: (ticker: string) => void;
  run: () => Promise<void>;
  running: boolean;
  outcome: SourceTestResult | SourceTestFailure | null;
  busy: boolean;
}

function CustomFields({
  id,
  form,
  update,
  storedHeaders,
  editedHasKey,
  editing,
  assets,
  chosenAssets,
  typesFieldset,
  refreshSelect,
  test,
  testButtonRef,
  testErrorId,
  marked,
}: {
  id: string;
  form: PriceSourceForm;
  update: (patch: Partial<PriceSourceForm>) => void;
  storedHeaders: Record<string, string> | null;
  editedHasKey: boolean;
  editing: boolean;
  assets: readonly PricedAsset[];
  chosenAssets: readonly PricedAsset[];
  typesFieldset: ReactNode;
  refreshSelect: ReactNode;
  test: TestBox;
  testButtonRef: RefObject<HTMLButtonElement | null>;
  testErrorId: string;
  marked: MarkField;
}) {
  const usesKey =
    form.urlTemplate.includes('{KEY}') || Object.values(storedHeaders ?? {}).some((value) => value.includes('{KEY}'));
  const json = form.kind === 'json';
  const field = form.currencyMode === 'field';
  const text = (key: keyof PriceSourceForm, label: string, placeholder: string) => (
    <Field label={label} htmlFor={`${id}-${key}`}>
      <Input
        id={`${id}-${key}`}
        {...marked(`${id}-${key}`)}
        value={form[key] as string}
        placeholder={placeholder}
        onChange={(e) => update({ [key]: e.target.value } as Partial<PriceSourceForm>)}
      />
    </Field>
  );
  const assetChoices = assets.filter((a) => form.assetTypes.includes(a.type));
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-2 text-sm">
        <p>
          Podaj adres, który zwraca daty i ceny, wskaż kolumny (CSV) lub ścieżki (JSON) i zaznacz typy instrumentów. Na
          końcu sprawdź przyciskiem „Testuj”.
        </p>
        <details>
          <summary className="cursor-pointer text-muted-foreground">Jak to wypełnić?</summary>
          <div className="mt-2 flex flex-col gap-2 text-muted-foreground">
            <p>
              Opublikuj kartę arkusza jako CSV (Plik → Udostępnij → Opublikuj w internecie → wybrana karta, CSV) i wpisz
              nazwy kolumn z jej pierwszego wiersza.
            </p>
            <p>
              Walutę podaj raz, gdy wszystkie ceny są w jednej walucie; mnożnik przelicza ceny w groszach lub pensach.
            </p>
            <p>Jeśli źródło zna instrument pod innym tickerem, dodaj go w „Inne tickery w źródle”.</p>
          </div>
        </details>
      </div>
      {text('name', 'Nazwa *', 'np. Mój arkusz')}
      <Field label="Rodzaj odpowiedzi" htmlFor={`${id}-kind`}>
        <Select
          id={`${id}-kind`}
          value={form.kind}
          disabled={editing}
          onChange={(e) => update({ kind: e.target.value === 'json' ? 'json' : 'csv' })}
        >
          <option value="csv">CSV</option>
          <option value="json">JSON</option>
        </Select>
      </Field>
      <Field
        label="Adres (https) *"
        htmlFor={`${id}-url`}
        hint="Opublikowana karta arkusza Google (CSV) — inne adresy są zablokowane, patrz Prywatność."
      >
        <Input
          id={`${id}-url`}
          {...marked(`${id}-url`)}
          value={form.urlTemplate}
          placeholder="https://…/pub?output=csv"
          onChange={(e) => update({ urlTemplate: e.target.value })}
        />
        <div className="flex flex-wrap gap-1.5">
          {['{TICKER}', '{FROM}', '{TO}', '{KEY}'].map((token) => (
            <Button key={token} variant="outline" size="xs" onClick={() => update({ urlTemplate: form.urlTemplate + token })}>
              {token}
            </Button>
          ))}
        </div>
      </Field>
      <p className="text-xs text-muted-foreground">
        Adres bez {'{TICKER}'} pobiera cały arkusz — źródło nie wie, co masz. Adres z {'{TICKER}'} pyta o każdy Twój
        instrument osobno — źródło widzi, które instrumenty posiadasz.
      </p>
      {usesKey && (
        <Field
          label="Klucz API *"
          htmlFor={`${id}-key`}
          hint={editing && !editedHasKey ? 'Wpisz klucz — kopia zapasowa bez hasła go nie zawiera.' : undefined}
        >
          <Input
            id={`${id}-key`}
            {...marked(`${id}-key`)}
            type="password"
            autoComplete="off"
            value={form.apiKey}
            onChange={(e) => update({ apiKey: e.target.value })}
          />
        </Field>
      )}
      {json ? (
        <div className="grid gap-3 sm:grid-cols-2">
          {text('rowsPath', 'Ścieżka wierszy *', '$.prices[*]')}
          {text('datePath', 'Ścieżka daty *', 'date')}
          {text('pricePath', 'Ścieżka ceny *', 'close')}
          {text('tickerPath', 'Ścieżka tickera', '')}
        </div>
      ) : (
        <div className="grid gap-3 sm:grid-cols-2">
          {text('priceColumn', 'Kolumna ceny *', 'Cena')}
          {text('dateColumn', 'Kolumna daty', 'Data')}
          {text('tickerColumn', 'Kolumna tickera', 'Ticker')}
          <Field label="Separator pól" htmlFor={`${id}-delimiter`}>
            <Select id={`${id}-delimiter`} {...marked(`${id}-delimiter`)} value={form.delimiter} onChange={(e) => update({ delimiter: e.target.value })}>
              <option value="auto">Automatycznie</option>
              <option value=",">,</option>
              <option value=";">;</option>
              <option value={'\t'}>Tabulator</option>
            </Select>
          </Field>
        </div>
      )}
      <fieldset className="flex flex-col gap-2">
        <legend className="mb-1 text-sm font-medium">Waluta cen</legend>
        <label className="flex items-center gap-2 text-sm">
          <input type="radio" name={`${id}-currency-mode`} checked={field} onChange={() => update({ currencyMode: 'field' })} />
          Waluta jest w odpowiedzi (każdy wiersz może mieć inną)
        </label>
        <label className="flex items-center gap-2 text-sm">
          <input type="radio" name={`${id}-currency-mode`} checked={!field} onChange={() => update({ currencyMode: 'fixed' })} />
          Wszystkie ceny są w jednej walucie
        </label>
        {field ? (
          json ? (
            text('currencyPath', 'Ścieżka waluty *', 'currency')
          ) : (
            text('currencyColumn', 'Kolumna waluty *', 'Waluta')
          )
        ) : (
          <div className="grid gap-3 sm:grid-cols-2">
            <Field label="Waluta *" htmlFor={`${id}-currency`}>
              <Input
                id={`${id}-currency`}
                {...marked(`${id}-currency`)}
                value={form.currency}
                maxLength={3}
                placeholder="EUR"
                onChange={(e) => update({ currency: e.target.value })}
              />
            </Field>
            <Field label="Mnożnik" htmlFor={`${id}-factor`} hint="Zwykle 1. Np. 0,01, gdy ceny są w groszach/pensach (GBX).">
              <DecimalInput
                id={`${id}-factor`}
                {...marked(`${id}-factor`)}
                rules={FACTOR_RULES}
                value={form.factor}
                onChange={(e) => update({ factor: e.target.value })}
              />
            </Field>
          </div>
        )}
      </fieldset>
      <Field label="Separator dziesiętny" htmlFor={`${id}-separator`}>
        <Select
          id={`${id}-separator`}
          {...marked(`${id}-separator`)}
          value={form.decimalSeparator}
          onChange={(e) => update({ decimalSeparator: e.target.value === ',' || e.target.value === '.' ? e.target.value : '' })}
        >
          <option value="">(wykryj przy teście)</option>
          <option value=",">przecinek (44,21)</option>
          <option value=".">kropka (44.21)</option>
        </Select>
      </Field>
      {refreshSelect}
      {typesFieldset}
      <TickerMapRows id={id} form={form} update={update} chosenAssets={chosenAssets} marked={marked} />
      <TestBoxView id={id} test={test} choices={assetChoices} buttonRef={testButtonRef} errorId={testErrorId} />
    </div>
  );
}

function TickerMapRows({
  id,
  form,
  update,
  chosenAssets,
  marked,
}: {
  id: string;
  form: PriceSourceForm;
  update: (patch: Partial<PriceSourceForm>) => void;
  chosenAssets: readonly PricedAsset[];
  marked: MarkField;
}) {
  const setRow = (index: number, patch: Partial<PriceSourceForm['tickerMap'][number]>) =>
    update({ tickerMap: form.tickerMap.map((row, i) => (i === index ? { ...row, ...patch } : row)) });
  const first = chosenAssets[0];
  return (
    <details className="rounded-md border p-3">
      <summary className="cursor-pointer text-sm font-medium">Inne tickery w źródle</summary>
      <div className="mt-3 flex flex-col gap-2">
        {form.tickerMap.map((row, index) => (
          <div key={index} className="flex items-end gap-2">
            <Select
              aria-label="Instrument"
              value={row.ticker}
              onChange={(e) => setRow(index, { ticker: e.target.value })}
              className="flex-1"
            >
              {chosenAssets.map((asset) => (
                <option key={asset.ticker} value={asset.ticker}>
                  {asset.ticker}
                </option>
              ))}
              {!chosenAssets.some((a) => a.ticker === row.ticker) && <option value={row.ticker}>{row.ticker}</option>}
            </Select>
            <div className="flex flex-1 flex-col gap-1">
              <Label htmlFor={`${id}-map-${index}`}>Ticker w źródle</Label>
              <Input
                id={`${id}-map-${index}`}
                {...marked(`${id}-map-${index}`)}
                value={row.sourceTicker}
                placeholder="np. AMS:VWCE"
                onChange={(e) => setRow(index, { sourceTicker: e.target.value })}
              />
            </div>
            <Button
              variant="ghost"
              size="sm"
              aria-label={`Usuń ${row.ticker}`}
              onClick={() => update({ tickerMap: form.tickerMap.filter((_, i) => i !== index) })}
            >
              Usuń
            </Button>
          </div>
        ))}
        <Button
          variant="outline"
          size="sm"
          className="w-fit"
          disabled={!first}
          onClick={() => first && update({ tickerMap: [...form.tickerMap, { ticker: first.ticker, sourceTicker: '' }] })}
        >
          Dodaj ticker
        </Button>
        {!first && <p className="text-xs text-muted-foreground">Zaznacz typ, do którego należą Twoje instrumenty.</p>}
      </div>
    </details>
  );
}

function TestBoxView({
  id,
  test,
  choices,
  buttonRef,
  errorId,
}: {
  id: string;
  test: TestBox;
  choices: readonly PricedAsset[];
  buttonRef: RefObject<HTMLButtonElement | null>;
  errorId: string;
}) {
  const outcome = test.outcome;
  return (
    <div className="flex flex-col gap-2 rounded-md border p-3">
      <div className="flex items-end gap-2">
        <div className="flex flex-1 flex-col gap-1.5">
          <Label htmlFor={`${id}-test`}>Instrument do testu</Label>
          <Input
            id={`${id}-test`}
            list={`${id}-test-list`}
            value={test.ticker}
            onChange={(e) => test.setTicker(e.target.value)}
          />
          <datalist id={`${id}-test-list`}>
            {choices.map((asset) => (
              <option key={asset.ticker} value={asset.ticker}>
                {asset.name}
              </option>
            ))}
          </datalist>
        </div>
        <Button
          ref={buttonRef}
          variant="outline"
          disabled={test.busy || test.ticker.trim() === ''}
          onClick={() => void test.run()}
        >
          {test.running ? 'Testuję…' : 'Testuj'}
        </Button>
      </div>
      {outcome && <TestOutcome outcome={outcome} errorId={errorId} />}
    </div>
  );
}

// The answer's own values are shown as they came: an unbroken run of them wraps anywhere rather than
// widening the dialog past the screen and its buttons with it.
// A broken or hostile answer can hold a hundred thousand unreadable rows, and a line for each held the
// page for seconds: the first ones are named, the rest counted.
const SHOWN_DROPPED_ROWS = 100;

function TestOutcome({ outcome, errorId }: { outcome: SourceTestResult | SourceTestFailure; errorId: string }) {
  if (!isTestSuccess(outcome))
    return (
      <p id={errorId} role="alert" className="min-w-0 text-sm text-destructive wrap-anywhere" data-testid="source-test-error">
        {ownSourceErrorText(outcome)}
      </p>
    );
  return (
    <div className="flex min-w-0 flex-col gap-0.5 text-sm wrap-anywhere" data-testid="source-test-result">
      <p>{`Wierszy: ${outcome.rows}`}</p>
      <p>{`Pierwsza data: ${plDate(outcome.first)}`}</p>
      <p>{`Najnowsza data: ${plDate(outcome.newest)}`}</p>
      <p>{`Najnowsza cena: ${Money.fromJSON(outcome.newestPrice).format()}`}</p>
      {outcome.detectedSeparator && (
        <p>{`Wykryto separator dziesiętny: ${outcome.detectedSeparator === ',' ? 'przecinek' : 'kropka'}`}</p>
      )}
      {outcome.dropped && outcome.dropped.length > 0 && (
        <>
          <p className="mt-1">Pominięte wiersze (inne instrumenty działają dalej):</p>
          {outcome.dropped.slice(0, SHOWN_DROPPED_ROWS).map((row, index) => (
            <p key={index} className="text-muted-foreground">{`${row.ticker}: wiersz ${row.row}, „${row.value}”`}</p>
          ))}
          {outcome.dropped.length > SHOWN_DROPPED_ROWS && (
            <p className="text-muted-foreground">{`… i jeszcze ${countOf(outcome.dropped.length - SHOWN_DROPPED_ROWS, NOUNS.row)}`}</p>
          )}
        </>
      )}
    </div>
  );
}
