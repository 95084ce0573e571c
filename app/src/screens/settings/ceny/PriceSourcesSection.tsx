import { Pencil, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { isDemoMode } from '../../../boot/environment';
import { PRICEABLE_ASSET_TYPES, type AssetType } from '../../../lib/db/schema';
import type { ListedPriceSource, MovedType } from '../../../lib/ownSource/ops';
import { usePriceSources } from '../../../lib/ownSource/usePriceSources';
import { MAX_PRICE_SOURCES, type PriceSourcePayload } from '../../../lib/ownSource/sourceRules';
import { platform } from '../../../lib/platform/platform';
import {
  discardPriceHistoryImport,
  parsePriceHistoryImport,
  savePriceHistoryImport,
} from '../../../lib/priceImport/priceImport';
import { UI_TEXTS } from '../../../ui/texts';
import { useFocusBack } from '../../../ui/useFocusBack';
import { cn } from '../../../ui/cn';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../../ui/kit/AlertDialog';
import { Button } from '../../../ui/kit/Button';
import { ASSET_TYPE_SHORT_LABELS } from '../../quickadd/schemas';
import { DemoLockedNote } from '../SettingsCard';
import { plDate, plDateTime } from './format';
import { PriceHistoryImportDialog } from './PriceHistoryImportDialog';
import { PriceSourceDialog } from './PriceSourceDialog';
import { countOf, NOUNS } from '../../../ui/plural';

export const PRICE_STATUS_PATH = '/settings/ceny/stan';

/** The host of a source's address, braces groups read as "x"; the template itself when it does not parse. */
export function sourceUrlHost(template: string): string {
  try {
    return new URL(template.replace(/\{[^}]*\}/g, 'x')).host;
  } catch {
    return template;
  }
}

export const catalogResultText = ({ count, warnings }: { count: number; warnings: readonly string[] }): string =>
  `Pobrano katalog: ${countOf(count, NOUNS.instrument)}${warnings.length > 0 ? ` (uwagi: ${warnings.length})` : ''}`;

export const historyResultText = ({ rows, rejected, skipped }: { rows: number; rejected: number; skipped: number }) =>
  `Pobrano historię — wiersze: ${rows} (odrzucone: ${rejected}, bez waluty: ${skipped})`;

export const sourcelessCountText = (count: number): string =>
  countOf(count, {
    one: 'posiadany instrument nie ma źródła cen',
    few: 'posiadane instrumenty nie mają źródła cen',
    many: 'posiadanych instrumentów nie ma źródła cen',
  });

export const movesText = (moved: readonly MovedType[]): string | null =>
  moved.length === 0
    ? null
    : moved
        .map((m) => `${ASSET_TYPE_SHORT_LABELS[m.type as keyof typeof ASSET_TYPE_SHORT_LABELS] ?? m.type} — przeniesiono z: ${m.from}`)
        .join('; ');

/** What failed, then why, as the refreshes say it; a failure with no reason of its own is told once. */
export const refusalText = (what: string, error: string): string => (error === what ? what : `${what}: ${error}`);

const ERRORS = UI_TEXTS.PL.ERRORS;

interface Notice {
  sourceId: string;
  text: string;
  error: boolean;
}

type Running = { kind: 'catalog' | 'history'; sourceId: string } | null;

const hasHistoryTabs = (source: ListedPriceSource): boolean => {
  const roles = (source.mapping.sheet as { roles?: Record<string, string> } | undefined)?.roles ?? {};
  return 'historia_mies' in roles || 'historia_rok' in roles;
};

/** The user's own price sources: their cards, the editor, the history import and the instruments without a source. */
export function PriceSourcesSection() {
  const demo = isDemoMode();
  const hook = usePriceSources();
  const { sources, assets, catalogs, sourceless, loading } = hook;
  const [editor, setEditor] = useState<{ source: ListedPriceSource | null; key: number } | null>(null);
  const [deleting, setDeleting] = useState<ListedPriceSource | null>(null);
  const [moves, setMoves] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [running, setRunning] = useState<Running>(null);
  const [savingTypes, setSavingTypes] = useState<string | null>(null);
  const [importKey, setImportKey] = useState<number | null>(null);
  // A refused tick or delete: the tick's box only springs back and a source gone meanwhile only
  // leaves the list, so without a word either would pass for done.
  const [failure, setFailure] = useState<string | null>(null);
  // The hook keeps the last failed read or change; a change's own is told above (or in the editor),
  // so only a read's is shown from it.
  const [changeError, setChangeError] = useState<string | null>(null);
  const readError = hook.error !== null && hook.error !== changeError ? refusalText(ERRORS.FETCH_PRICE_SOURCES, hook.error) : null;
  // A refresh button or a card's boxes are disabled while they work, which loses their focus: the
  // focus comes back to them. A source gone with its card takes its buttons with it: the focus then
  // goes to the button that adds a source.
  useFocusBack(running !== null || savingTypes !== null);
  const addRef = useRef<HTMLButtonElement>(null);
  const importRef = useRef<HTMLButtonElement>(null);
  const deleteRefs = useRef(new Map<string, HTMLButtonElement>());
  const confirmedDeletion = useRef(false);
  const refusedDeletion = useRef<string | null>(null);
  const [cardsLeft, setCardsLeft] = useState(0);
  useEffect(() => {
    if (cardsLeft > 0 && (document.activeElement === null || document.activeElement === document.body))
      (addRef.current ?? importRef.current)?.focus();
  }, [cardsLeft]);

  if (loading) return <p className="text-sm text-muted-foreground">Ładowanie źródeł cen...</p>;

  const toggleType = async (source: ListedPriceSource, type: AssetType) => {
    const types = source.assetTypes.includes(type)
      ? source.assetTypes.filter((t) => t !== type)
      : [...source.assetTypes, type];
    setSavingTypes(source.id);
    setFailure(null);
    try {
      const result = await hook.setSourceTypes(source.id, types);
      if (result.success) setMoves(movesText(result.moved));
      else showFailure(result.error, refusalText(ERRORS.SAVE_SOURCE_TYPES, result.error));
    } finally {
      setSavingTypes(null);
      // A source gone meanwhile took the box with it.
      setCardsLeft((n) => n + 1);
    }
  };

  const showFailure = (error: string, text: string) => {
    setChangeError(error);
    setFailure(text);
  };

  const remove = async (source: ListedPriceSource) => {
    setFailure(null);
    const result = await hook.deleteSource(source.id);
    if (!result.success) {
      showFailure(result.error, refusalText(ERRORS.DELETE_PRICE_SOURCE, result.error));
      // The card stays, so the focus goes back to its delete button, now or as the dialog closes.
      if (confirmedDeletion.current) refusedDeletion.current = source.id;
      else deleteRefs.current.get(source.id)?.focus();
    }
    setCardsLeft((n) => n + 1);
  };

  const save = async (payload: PriceSourcePayload, id?: string) => {
    const result = await hook.saveSource(payload, id);
    if (!result.success) setChangeError(result.error);
    if (result.success) {
      setFailure(null);
      setMoves(movesText(result.moved));
      if (result.catalog) setNotice({ sourceId: result.id, text: catalogResultText(result.catalog), error: false });
      else if (result.catalogError !== undefined)
        setNotice({
          sourceId: result.id,
          text: `Źródło zapisane, ale katalog nie został pobrany: ${result.catalogError}`,
          error: true,
        });
    }
    return result;
  };

  const refreshCatalog = async (source: ListedPriceSource) => {
    setRunning({ kind: 'catalog', sourceId: source.id });
    try {
      const result = await hook.refreshCatalog(source.id);
      setNotice(
        result.success
          ? { sourceId: source.id, text: catalogResultText(result), error: false }
          : { sourceId: source.id, text: `Nie udało się odświeżyć katalogu: ${result.error}`, error: true },
      );
    } finally {
      setRunning(null);
    }
  };

  const refreshHistory = async (source: ListedPriceSource) => {
    setRunning({ kind: 'history', sourceId: source.id });
    try {
      const result = await hook.refreshHistory(source.id);
      setNotice(
        result.success
          ? { sourceId: source.id, text: historyResultText(result), error: false }
          : { sourceId: source.id, text: `Nie udało się odświeżyć historii: ${result.error}`, error: true },
      );
    } finally {
      setRunning(null);
    }
  };

  const pickHistoryFile = async () => {
    const file = await platform.readFile('.csv');
    return file ? parsePriceHistoryImport(file.content) : null;
  };

  return (
    <div className="flex flex-col gap-4 text-sm" data-testid="price-sources-section">
      <div className="flex flex-col gap-1">
        <p>
          Skąd Vexilor bierze ceny. Każdy typ instrumentu ma najwyżej jedno źródło; typ bez źródła nie dostaje ceny
          automatycznie.
        </p>
        <Link to={PRICE_STATUS_PATH} className="w-fit text-primary underline underline-offset-4">
          Stan cen — co jest aktualne i dlaczego czegoś brakuje
        </Link>
      </div>
      {demo && <DemoLockedNote />}
      {readError && (
        <p role="alert" className="text-destructive" data-testid="price-sources-read-error">
          {readError}
        </p>
      )}
      {failure && (
        <p role="alert" className="text-destructive wrap-anywhere" data-testid="price-source-error">
          {failure}
        </p>
      )}
      {moves && (
        <p role="status" className="rounded-md bg-muted px-3 py-2" data-testid="price-source-moves">
          {moves}
        </p>
      )}
      {sources.map((source) => {
        const catalog = catalogs[source.id];
        const busy = running?.sourceId === source.id;
        return (
          <article key={source.id} className="flex flex-col gap-2 rounded-lg border p-3" data-testid="price-source-card">
            <div className="flex items-start justify-between gap-2">
              <div className="flex min-w-0 flex-col">
                <span className="font-semibold wrap-anywhere">
                  {source.name}{' '}
                  <span className="font-normal text-muted-foreground">
                    ({source.kind === 'sheet' ? 'arkusz Vexilora' : source.kind.toUpperCase()})
                  </span>
                </span>
                <span className="text-xs text-muted-foreground wrap-anywhere">{sourceUrlHost(source.urlTemplate)}</span>
              </div>
              {!demo && (
                <div className="flex shrink-0 gap-1">
                  <Button
                    variant="ghost"
                    size="icon-sm"
                    aria-label={`Edytuj ${source.name}`}
                    onClick={() => setEditor({ source, key: Date.now() })}
                  >
                    <Pencil />
                  </Button>
                  <Button
                    ref={(button) => {
                      if (button) deleteRefs.current.set(source.id, button);
                      else deleteRefs.current.delete(source.id);
                    }}
                    variant="ghost"
                    size="icon-sm"
                    aria-label={`Usuń ${source.name}`}
                    onClick={() => setDeleting(source)}
                  >
                    <Trash2 />
                  </Button>
                </div>
              )}
            </div>
            <div className="flex flex-wrap gap-x-4 gap-y-1">
              {PRICEABLE_ASSET_TYPES.map((type) => (
                <label key={type} className="flex items-center gap-1.5">
                  <input
                    type="checkbox"
                    aria-label={`${source.name}: ${ASSET_TYPE_SHORT_LABELS[type]}`}
                    checked={source.assetTypes.includes(type)}
                    disabled={demo || savingTypes === source.id}
                    onChange={() => void toggleType(source, type)}
                  />
                  {ASSET_TYPE_SHORT_LABELS[type]}
                </label>
              ))}
            </div>
            {source.lastAttemptAt !== null && (
              <p className="text-muted-foreground">{`Ostatnia próba pobrania: ${plDateTime(source.lastAttemptAt)}`}</p>
            )}
            {source.needsApiKey && <p className="text-destructive">Wpisz klucz API</p>}
            {source.lastError && <p className="break-words text-destructive">{`Błąd: ${source.lastError}`}</p>}
            {source.kind === 'sheet' && (
              <>
                {source.activeRows !== null && <p>{`Aktywne wiersze: ${source.activeRows} / 500`}</p>}
                <p>
                  {catalog
                    ? `Katalog: ${countOf(catalog.count, NOUNS.instrument)}, odświeżono ${catalog.refreshedAt ? plDateTime(catalog.refreshedAt) : '—'}`
                    : 'Katalog nie jest pobrany — użyj „Odśwież katalog”'}
                </p>
                {!demo && (
                  <div className="flex flex-wrap gap-2">
                    <Button variant="outline" size="sm" disabled={busy} onClick={() => void refreshCatalog(source)}>
                      {running?.kind === 'catalog' && busy ? 'Odświeżam…' : 'Odśwież katalog'}
                    </Button>
                    {hasHistoryTabs(source) && (
                      <Button variant="outline" size="sm" disabled={busy} onClick={() => void refreshHistory(source)}>
                        {running?.kind === 'history' && busy ? 'Odświeżam…' : 'Odśwież historię'}
                      </Button>
                    )}
                  </div>
                )}
              </>
            )}
            {notice?.sourceId === source.id && (
              <p
                role={notice.error ? 'alert' : 'status'}
                className={cn(notice.error ? 'text-destructive' : 'text-success')}
                data-testid="price-source-notice"
              >
                {notice.text}
              </p>
            )}
          </article>
        );
      })}
      {sourceless.length > 0 && (
        <div className="flex flex-col gap-1" data-testid="sourceless-assets">
          <p>{`${sourcelessCountText(sourceless.length)} — dodaj je do arkusza albo wpisuj cenę ręcznie:`}</p>
          <ul className="flex flex-col gap-0.5 text-muted-foreground wrap-anywhere">
            {sourceless.map((asset) => (
              <li key={asset.assetId}>
                {`${asset.ticker} — ${asset.name}`}
                {asset.lastPriceDate ? ` (ostatnia cena z ${plDate(asset.lastPriceDate)})` : ' (brak znanej ceny)'}
              </li>
            ))}
          </ul>
        </div>
      )}
      {!demo && (
        <div className="flex flex-wrap gap-2">
          {sources.length < MAX_PRICE_SOURCES && (
            <Button ref={addRef} onClick={() => setEditor({ source: null, key: Date.now() })}>
              Dodaj źródło
            </Button>
          )}
          <Button ref={importRef} variant="outline" onClick={() => setImportKey(Date.now())}>
            Importuj historię z CSV
          </Button>
        </div>
      )}
      {editor && (
        <PriceSourceDialog
          key={editor.key}
          open
          onOpenChange={(open) => !open && setEditor(null)}
          onCloseAutoFocus={(event) => {
            // A new source that took the last free slot took the button that opened the dialog with
            // it: the focus goes to the button beside it.
            if (editor.source !== null || addRef.current) return;
            event.preventDefault();
            importRef.current?.focus();
          }}
          source={editor.source}
          sources={sources}
          assets={assets}
          onSave={save}
          onTest={hook.testSource}
          onInspectSheet={hook.inspectSheet}
        />
      )}
      {importKey !== null && (
        <PriceHistoryImportDialog
          key={importKey}
          open
          onOpenChange={(open) => !open && setImportKey(null)}
          onPickFile={pickHistoryFile}
          onSave={savePriceHistoryImport}
          onDiscard={discardPriceHistoryImport}
        />
      )}
      <AlertDialog open={deleting !== null} onOpenChange={(open) => !open && setDeleting(null)}>
        <AlertDialogContent
          onCloseAutoFocus={(event) => {
            if (!confirmedDeletion.current) return;
            // The delete button goes with its card: the focus goes where the next source can be added.
            confirmedDeletion.current = false;
            event.preventDefault();
            const kept = refusedDeletion.current === null ? undefined : deleteRefs.current.get(refusedDeletion.current);
            refusedDeletion.current = null;
            (kept ?? addRef.current ?? importRef.current)?.focus();
          }}
        >
          <AlertDialogHeader>
            <AlertDialogTitle>Usuń źródło cen</AlertDialogTitle>
            <AlertDialogDescription>
              {`Czy na pewno usunąć źródło „${deleting?.name ?? ''}"? Jego typy instrumentów zostaną bez źródła, więc dostaną tylko ostatnią znaną cenę, dopóki nie przypiszesz im źródła.`}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Anuluj</AlertDialogCancel>
            <AlertDialogAction
              variant="destructive"
              onClick={() => {
                confirmedDeletion.current = true;
                if (deleting) void remove(deleting);
                setDeleting(null);
              }}
            >
              Usuń
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
