import { AlertCircle, CheckCircle2, Database, RefreshCw, Search, Trash2, TrendingUp, XCircle } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { accounts, assets as assetsTable, marketCache, transactions } from '../../lib/db/schema';
import {
  flushSave,
  getRelataDb,
  initializeDatabase,
  isDatabaseInitialized,
  isDatabaseInitializing,
} from '../../lib/db/service';
import { getMarketDataService, type SearchHit } from '../../lib/market/marketData';
import { getNbpRateClient, type CacheStatus, type ConnectionTest } from '../../lib/nbp/nbp';
import { Badge } from '../../ui/kit/Badge';
import { BaseCard } from '../../ui/kit/BaseCard';
import { Button } from '../../ui/kit/Button';
import { Input } from '../../ui/kit/Input';
import { useNetWorth } from '../../lib/valuation/useNetWorth';
import { useRefocus } from '../../ui/useRefocus';
import { APP_VERSION } from './appVersion';
import { StatCard } from './StatCard';
import { DebugNetWorth, DebugQuickAdd } from './debugNetWorth';

interface Stats {
  accounts: number;
  assets: number;
  transactions: number;
  marketCache: number;
  external: number;
  types: [string, number][];
}
const NO_STATS: Stats = { accounts: 0, assets: 0, transactions: 0, marketCache: 0, external: 0, types: [] };

async function waitForDatabase(): Promise<void> {
  if (isDatabaseInitializing()) {
    console.log('[DEBUG] Database is currently initializing, waiting...');
    while (isDatabaseInitializing()) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  if (!isDatabaseInitialized()) {
    console.log('[DEBUG] Database not initialized, initializing...');
    await initializeDatabase();
  }
}

function readStats(): Stats {
  const db = getRelataDb();
  const assetRows = db.select(assetsTable);
  const byType = new Map<string, number>();
  for (const asset of assetRows) byType.set(asset.type, (byType.get(asset.type) ?? 0) + 1);
  return {
    accounts: db.count(accounts),
    assets: assetRows.length,
    transactions: db.count(transactions),
    marketCache: db.count(marketCache),
    external: assetRows.filter((asset) => JSON.stringify(asset.metadata ?? {}).includes('external_discovery')).length,
    types: [...byType],
  };
}

/** Technical facts about the database and the version, in English, for bug reports. */
export function DebugPage() {
  const netWorth = useNetWorth();
  const [stats, setStats] = useState<Stats>(NO_STATS);
  // The quick-add form reads the database as it mounts, so it waits for the opening.
  const [dbReady, setDbReady] = useState(isDatabaseInitialized);
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<SearchHit[]>([]);
  const [searching, setSearching] = useState(false);
  const [currency, setCurrency] = useState('USD');
  const [testing, setTesting] = useState(false);
  const [test, setTest] = useState<ConnectionTest | null>(null);
  const [cache, setCache] = useState<CacheStatus | null>(null);
  // The test button is disabled while it asks, which takes the focus off it; it gets it back afterwards.
  const [testButtonRef, refocusTestButton] = useRefocus<HTMLButtonElement>();

  useEffect(() => {
    let live = true;
    waitForDatabase()
      .then(() => {
        if (!live) return;
        setDbReady(true);
        setStats(readStats());
      })
      .catch((error: unknown) => console.error('Failed to get asset stats:', error));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const loadCache = async () => {
      try {
        await waitForDatabase();
        setCache(getNbpRateClient().getCacheStatus());
      } catch (error) {
        console.error('Failed to load cache status:', error);
      }
    };
    void loadCache();
  }, []);

  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimeout(searchTimer.current ?? undefined), []);
  const changeQuery = (text: string) => {
    setQuery(text);
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    if (text.trim().length < 2) {
      setResults([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    searchTimer.current = setTimeout(() => {
      try {
        setResults(getMarketDataService().search(text));
      } catch (error) {
        console.error('Search failed:', error);
        setResults([]);
      }
      setSearching(false);
    }, 300);
  };

  const addAsset = async (hit: SearchHit) => {
    try {
      await getMarketDataService().saveExternalAsset(hit);
      console.log(`Added asset: ${hit.ticker} - ${hit.name}`);
      changeQuery('');
      await flushSave();
      window.location.reload();
    } catch (error) {
      console.error('Failed to add asset:', error);
    }
  };

  const runTest = async () => {
    setTesting(true);
    setTest(null);
    try {
      setTest(await getNbpRateClient().testConnection(currency));
    } catch (error) {
      setTest({ success: false, responseTime: 0, error: error instanceof Error ? error.message : 'Unknown error' });
    }
    setTesting(false);
    refocusTestButton();
  };

  const clearCache = async () => {
    try {
      await getNbpRateClient().clearCache();
      setCache(null);
      setCache(getNbpRateClient().getCacheStatus());
    } catch (error) {
      console.error('Failed to clear cache:', error);
    }
  };

  return (
    <section data-testid="screen-debug" className="flex flex-col gap-6">
      <header className="flex items-start justify-between gap-4">
        <div className="flex flex-col gap-1">
          <h2 className="text-2xl font-bold tracking-tight">Debug Page</h2>
          <p className="text-muted-foreground">System diagnostics and testing tools</p>
        </div>
        <Badge variant="outline">v{APP_VERSION}</Badge>
      </header>

      <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-4">
        <StatCard icon={<Database aria-hidden="true" className="size-4" />} title="Database">
          <span>Accounts: {stats.accounts}</span>
          <span>Assets: {stats.assets}</span>
          <span>Transactions: {stats.transactions}</span>
          <span>Market Cache: {stats.marketCache}</span>
        </StatCard>
        <StatCard icon={<TrendingUp aria-hidden="true" className="size-4" />} title="Assets">
          <span>Total: {stats.assets}</span>
          <span>External: {stats.external}</span>
          <span>
            Types: {stats.types.length === 0 ? 'None' : stats.types.map(([type, n]) => `${type} (${n})`).join(', ')}
          </span>
        </StatCard>
        <DebugNetWorth.StatusCards netWorth={netWorth} />
      </div>

      <BaseCard title="Asset Search & Discovery">
        <div className="flex flex-col gap-3">
          <div className="relative">
            <Search aria-hidden="true" className="absolute top-2.5 left-3 size-4 text-muted-foreground" />
            <Input
              className="pl-9"
              value={query}
              placeholder="Search for assets (ticker or name)..."
              onChange={(e) => changeQuery(e.target.value)}
            />
          </div>
          {searching && (
            <p className="flex items-center gap-2 text-sm text-muted-foreground">
              <RefreshCw aria-hidden="true" className="size-4 animate-spin" />
              Searching...
            </p>
          )}
          {results.length > 0 && (
            <div className="flex flex-col gap-2">
              <h3 className="font-semibold">Search Results</h3>
              {results.map((hit) => (
                <div
                  key={`${hit.source}:${hit.ticker}`}
                  data-testid="debug-search-result"
                  className="flex items-center justify-between gap-3 rounded-md border p-2 text-sm"
                >
                  <span>{[hit.ticker, hit.name, hit.type, hit.currency].join(' • ')}</span>
                  <Button size="sm" onClick={() => void addAsset(hit)}>
                    Add
                  </Button>
                </div>
              ))}
            </div>
          )}
        </div>
      </BaseCard>

      <BaseCard title="Quick Add Transaction">
        {dbReady && <DebugQuickAdd />}
      </BaseCard>

      <DebugNetWorth.SanityCard netWorth={netWorth} />

      <BaseCard title="Currency Integration Diagnostics">
        <div className="flex flex-col gap-4 text-sm">
          <div className="flex flex-wrap items-end gap-3">
            <label className="flex flex-col gap-1.5">
              <span className="font-medium">Currency Code</span>
              <Input
                value={currency}
                placeholder="USD, EUR, CHF, GBP"
                onChange={(e) => setCurrency(e.target.value.toUpperCase())}
                className="w-40"
              />
            </label>
            <Button ref={testButtonRef} disabled={testing} onClick={() => void runTest()}>
              {testing ? (
                <RefreshCw aria-hidden="true" className="animate-spin" />
              ) : (
                <Search aria-hidden="true" />
              )}
              Test NBP Connection
            </Button>
            <Button variant="outline" onClick={() => void clearCache()}>
              <Trash2 aria-hidden="true" />
              Clear Cache
            </Button>
          </div>
          {test && (
            <div className="flex flex-col gap-2" data-testid="debug-nbp-test">
              <h3 className="font-semibold">Test Results</h3>
              <div className="grid gap-3 md:grid-cols-2">
                <div
                  className={`rounded-md p-3 ${test.success ? 'bg-green-50 dark:bg-green-950' : 'bg-red-50 dark:bg-red-950'}`}
                >
                  <p className="font-medium">Connection Status</p>
                  <p className="flex items-center gap-1">
                    {test.success ? (
                      <CheckCircle2 aria-hidden="true" className="size-4 text-success" />
                    ) : (
                      <XCircle aria-hidden="true" className="size-4 text-destructive" />
                    )}
                    {test.success ? '✅ Connected successfully' : '❌ Connection failed'}
                  </p>
                  {!test.success && test.error && <p>Error: {test.error}</p>}
                </div>
                <div className="rounded-md bg-muted p-3">
                  <p className="font-medium">Performance</p>
                  <p>Response Time: {Math.round(test.responseTime)}ms</p>
                  {test.success && <p>Exchange Rate: {test.rate.toFixed(4)}</p>}
                </div>
              </div>
            </div>
          )}
          {cache && (
            <div className="flex flex-col gap-2">
              <h3 className="font-semibold">FX Rate Cache Status</h3>
              <div className="grid gap-3 md:grid-cols-2">
                <div className="rounded-md bg-muted p-3">
                  <p className="font-medium">Summary</p>
                  <p>Total Cached Rates: {cache.totalCached}</p>
                  <p>Cache Age: Varies by rate</p>
                </div>
                <div className="rounded-md bg-muted p-3">
                  <p className="font-medium">Cached Rates</p>
                  <div className="max-h-24 overflow-y-auto" data-testid="debug-cached-rates">
                    {cache.fxRates.length === 0 ? (
                      <p>No cached rates</p>
                    ) : (
                      [...cache.fxRates]
                        .sort((a, b) => b.timestamp - a.timestamp)
                        .map((rate) => (
                          <p key={rate.ticker}>
                            {rate.ticker}: {rate.rate.toFixed(4)}
                          </p>
                        ))
                    )}
                  </div>
                </div>
              </div>
            </div>
          )}
          <div className="rounded-md bg-blue-50 p-3 dark:bg-blue-950">
            <p className="flex items-center gap-1 font-medium">
              <AlertCircle aria-hidden="true" className="size-4 text-warning" />
              How to Use
            </p>
            <ul className="list-disc pl-5">
              <li>Enter a currency code (USD, EUR, CHF, GBP)</li>
              <li>Click &quot;Test NBP Connection&quot; to verify API connectivity</li>
              <li>Check cache status to see stored exchange rates</li>
              <li>Use &quot;Clear Cache&quot; to remove all stored FX rates</li>
              <li>Weekend dates will automatically look back to the last available rate</li>
            </ul>
          </div>
        </div>
      </BaseCard>
    </section>
  );
}
