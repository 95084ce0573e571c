// A local stand-in for the spreadsheet service: a published copy of the template (index, prices,
// catalogue and history tabs, each marked in A1), the service's redirect of a published CSV to a
// file-server host, and price endpoints answering JSON or CSV by ticker and date range. Tests start it
// on 127.0.0.1 with a free port. Own sources are read only from the configured document host with no
// port, so `fake.fetch` stands in for the page's fetch: it sends the document and file hosts' https
// addresses to this server and follows the redirect itself (other 127.0.0.1 fakes are reached
// directly, anything else fails like an unreachable network); the page's request code runs unchanged.
// `node sheets-server.mjs` runs it and prints its origin.
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';
import { flood } from './nbp-server.mjs';

export const DOCUMENT_HOST = 'sheets.fake.test';
export const FILE_HOST = 'doc-0s-sheets.files.fake.test';
export const KEY = '2PACX-fakeKey_1';
export const GIDS = { ceny: '101', katalog: '202', historia_mies: '303', historia_rok: '404' };

const csvCell = (value) => (/[",\n\r]/.test(String(value)) ? `"${String(value).replaceAll('"', '""')}"` : String(value));
const csvLines = (rows) => rows.map((row) => row.map(csvCell).join(',')).join('\r\n');

/** A tab's text: the marker in A1, the header row, the data rows. */
export const tab = (role, header, rows, version = 1) => csvLines([[`#vexilor:${role}:v${version}`], header, ...rows]);

export const indexTab = (roles = GIDS) => tab('spis', ['Rola', 'gid'], Object.entries(roles));

/** The prices tab; a row is [ticker, price, currency, date] with the price written with a comma. */
export const pricesTab = (rows) => tab('ceny', ['Ticker', 'Cena', 'Waluta', 'Data'], rows);

export const DEFAULT_PRICES = [
  ['ACME', '12,50', 'PLN', '2026-12-11'],
  ['BETA', '101,25', 'USD', '2026-12-11'],
  ['LSE1', '1234,5', 'GBp', '2026-12-11'],
  ['IDLE', '', 'PLN', ''],
];

/** The template's prices tab in the states a live spreadsheet shows: computing, broken, too long. */
export const PRICES_VARIANTS = {
  normal: () => pricesTab(DEFAULT_PRICES),
  loading: () => pricesTab([['ACME', 'Ładuję...', 'PLN', ''], ...DEFAULT_PRICES.slice(1)]),
  error: () => pricesTab([['ACME', '#N/A', 'PLN', '2026-12-11'], ...DEFAULT_PRICES.slice(1)]),
  rows501: () =>
    pricesTab(Array.from({ length: 501 }, (_, i) => [`T${String(i).padStart(3, '0')}`, '1,5', 'PLN', '2026-12-11'])),
};

export const catalogTab = (rows) =>
  tab('katalog', ['Ticker', 'Nazwa', 'ISIN', 'Typ', 'Waluta notowania', 'Klasa aktywów', 'Region'], rows);

export const historyTab = (role, rows) => tab(role, ['Ticker', 'Data', 'Cena', 'Min', 'Max', 'Waluta'], rows);

/** Daily closes of a few instruments, for the price endpoints. */
function defaultQuotes() {
  const quotes = new Map();
  const days = ['2026-12-01', '2026-12-02', '2026-12-03', '2026-12-04', '2026-12-07', '2026-12-08'];
  days.push('2026-12-09', '2026-12-10', '2026-12-11');
  for (const [ticker, base, currency] of [
    ['AAPL', 190, 'USD'],
    ['MSFT', 410, 'USD'],
    ['CDR', 120, 'PLN'],
  ])
    quotes.set(ticker, days.map((date, i) => ({ date, close: base + i / 4, currency })));
  return quotes;
}

function listen(server) {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}`));
  });
}

const CORS = { 'Access-Control-Allow-Origin': '*' };
// Taken before any test stands `fake.fetch` in for the global one.
const realFetch = globalThis.fetch;

/**
 * `mode`: "normal", "error" (every answer 500), "hang" (no answer) or "flood" (an answer that never ends). `prices`: the prices tab's
 * variant or text. `tabs`: gid ('' for the first tab) → text. `quotes`: ticker → [{date, close,
 * currency}] for `/api/json/<ticker>` and `/api/csv/<ticker>` (unknown ticker: 404), which read
 * `from`, `to` and, when `apiKey` is set, `key` or the X-Api-Key header (else 401). `delayMs` holds
 * every answer; `inFlight` and `maxInFlight` count requests being answered.
 */
export async function startFakeSheets() {
  const fake = {
    origin: '',
    documentHost: DOCUMENT_HOST,
    fileHost: FILE_HOST,
    key: KEY,
    mode: 'normal',
    prices: 'normal',
    delayMs: 0,
    apiKey: null,
    requests: [],
    inFlight: 0,
    maxInFlight: 0,
    quotes: defaultQuotes(),
    tabs: new Map([
      ['', indexTab()],
      [GIDS.katalog, catalogTab([['CDR', 'CD Projekt', 'pl0000000001', 'akcje', 'pln', 'akcje', 'Polska']])],
      [GIDS.historia_mies, historyTab('historia_mies', [['ACME', '2026-10-31', '11,5', '', '', 'PLN']])],
      [GIDS.historia_rok, historyTab('historia_rok', [['ACME', '2025-12-31', '9,75', '', '', 'PLN']])],
    ]),
  };

  const tabText = (gid) => {
    if (gid === GIDS.ceny) return fake.prices in PRICES_VARIANTS ? PRICES_VARIANTS[fake.prices]() : fake.prices;
    return fake.tabs.get(gid);
  };

  const quoteAnswer = (url, req, format, ticker) => {
    if (fake.apiKey !== null && url.searchParams.get('key') !== fake.apiKey && req.headers['x-api-key'] !== fake.apiKey)
      return [401, 'text/plain', 'Unauthorized'];
    const rows = fake.quotes.get(ticker.toUpperCase());
    if (!rows) return [404, 'text/plain', 'Not Found'];
    const from = url.searchParams.get('from') ?? '0000-00-00';
    const to = url.searchParams.get('to') ?? '9999-99-99';
    const picked = rows.filter((r) => r.date >= from && r.date <= to);
    if (format === 'json')
      return [200, 'application/json', JSON.stringify({ symbol: ticker, data: picked.map((r) => ({ ...r, ts: r.date })) })];
    return [200, 'text/csv', csvLines([['date', 'close', 'currency'], ...picked.map((r) => [r.date, r.close, r.currency])])];
  };

  const route = (url, req) => {
    const published = /^\/spreadsheets\/d\/e\/([\w-]+)\/pub$/.exec(url.pathname);
    if (published) {
      // The document host sends a published CSV on to a file server, as the service does.
      if (published[1] !== fake.key || url.searchParams.get('output') !== 'csv') return [404, 'text/html', '<html>Not Found</html>'];
      const gid = url.searchParams.get('gid') ?? '';
      return [302, 'text/html', '', { Location: `https://${fake.fileHost}/pub/${fake.key}/csv?gid=${encodeURIComponent(gid)}` }];
    }
    const file = /^\/pub\/([\w-]+)\/csv$/.exec(url.pathname);
    if (file) {
      const text = file[1] === fake.key ? tabText(url.searchParams.get('gid') ?? '') : undefined;
      return text === undefined ? [400, 'text/html', '<html>Bad Request</html>'] : [200, 'text/csv; charset=utf-8', text];
    }
    const quote = /^\/api\/(json|csv)\/([^/]+)$/.exec(url.pathname);
    if (quote) return quoteAnswer(url, req, quote[1], decodeURIComponent(quote[2]));
    return [404, 'text/plain', 'Not Found'];
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://fake.invalid');
    if (req.method === 'OPTIONS') {
      // The preflight a browser sends before a request with custom headers (an API key header).
      res.writeHead(204, {
        ...CORS,
        'Access-Control-Allow-Methods': 'GET, OPTIONS',
        'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? '',
        'Access-Control-Max-Age': '600',
      });
      return res.end();
    }
    fake.requests.push({ path: url.pathname + url.search, headers: { ...req.headers } });
    fake.inFlight += 1;
    fake.maxInFlight = Math.max(fake.maxInFlight, fake.inFlight);
    res.on('close', () => (fake.inFlight -= 1));
    if (fake.mode === 'hang') return;
    if (fake.mode === 'flood') return flood(res, 'text/csv; charset=utf-8');
    if (fake.delayMs) await new Promise((resolve) => setTimeout(resolve, fake.delayMs));
    if (res.destroyed) return;
    const [status, type, body, extra = {}] = fake.mode === 'error' ? [500, 'text/plain', 'Internal Server Error'] : route(url, req);
    res.writeHead(status, { 'Content-Type': type, ...CORS, ...extra });
    res.end(body);
  });
  fake.origin = await listen(server);

  /** The page's fetch for this fake: the document and file hosts' https addresses reach this server. */
  fake.fetch = async (input, init = {}) => {
    let target = new URL(String(input));
    // Other local fakes (NBP) are reached directly; nothing else leaves the machine.
    if (target.hostname === '127.0.0.1') return realFetch(input, init);
    for (let hops = 0; hops < 5; hops++) {
      if (target.protocol !== 'https:' || ![fake.documentHost, fake.fileHost].includes(target.host))
        throw new TypeError('fetch failed');
      const local = `${fake.origin}${target.pathname}${target.search}`;
      const response = await realFetch(local, { ...init, redirect: 'manual' });
      const location = response.headers.get('location');
      if (response.status < 300 || response.status > 399 || !location) return response;
      await response.body?.cancel();
      target = new URL(location, target);
    }
    throw new TypeError('fetch failed: too many redirects');
  };

  fake.close = () =>
    new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    });
  return fake;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const fake = await startFakeSheets();
  console.log(JSON.stringify({ sheets: fake.origin, documentHost: fake.documentHost, fileHost: fake.fileHost }));
}
