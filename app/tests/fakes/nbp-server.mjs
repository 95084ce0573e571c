// A local stand-in for NBP's web API (table A rates, one day and a range) and for the maker's server
// with its NBP proxy. Tests start it on 127.0.0.1 with a free port; `node nbp-server.mjs` runs both
// and prints their origins.
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

const DAY_MS = 86_400_000;
const NAMES = { USD: 'dolar amerykański', EUR: 'euro', GBP: 'funt szterling', CHF: 'frank szwajcarski' };
const BASE_MID = { USD: 3.6512, EUR: 4.2231, GBP: 4.8713, CHF: 4.5127 };
const FIRST_DAY = '2025-01-01';
const LAST_DAY = '2026-12-31';
const MAX_RANGE_DAYS = 93;
const PATH = /^\/api\/exchangerates\/rates\/a\/([A-Za-z]{3})\/(\d{4}-\d{2}-\d{2})(?:\/(\d{4}-\d{2}-\d{2}))?\/?$/;

const dayOf = (date) => Date.parse(`${date}T00:00:00Z`);
const dateOf = (ms) => new Date(ms).toISOString().slice(0, 10);
const isWeekend = (date) => [0, 6].includes(new Date(dayOf(date)).getUTCDay());

/** Every weekday of the two years with a mid that moves a little from day to day. */
function defaultRates() {
  const rates = new Map();
  for (const [code, base] of Object.entries(BASE_MID)) {
    const days = new Map();
    for (let ms = dayOf(FIRST_DAY), i = 0; ms <= dayOf(LAST_DAY); ms += DAY_MS, i++) {
      const date = dateOf(ms);
      if (!isWeekend(date)) days.set(date, Math.round((base + ((i * 37) % 101) / 10_000 - 0.005) * 10_000) / 10_000);
    }
    rates.set(code, days);
  }
  return rates;
}

/** The table number NBP prints beside a rate: the how-many-th weekday of the year. */
function tableNo(date) {
  const year = date.slice(0, 4);
  let n = 0;
  for (let ms = dayOf(`${year}-01-01`); ms <= dayOf(date); ms += DAY_MS) if (!isWeekend(dateOf(ms))) n++;
  return `${String(n).padStart(3, '0')}/A/NBP/${year}`;
}

function send(res, status, body, type = 'application/json; charset=utf-8') {
  res.writeHead(status, { 'Content-Type': type, 'Access-Control-Allow-Origin': '*' });
  res.end(body);
}

/**
 * A 200 answer that never ends: chunks of filler as fast as the client takes them, until it goes
 * away. A broken server or proxy can do this; a client that reads to the end fills its memory.
 */
export function flood(res, type = 'application/json; charset=utf-8') {
  res.writeHead(200, { 'Content-Type': type, 'Access-Control-Allow-Origin': '*' });
  const chunk = Buffer.alloc(64 * 1024, ' ');
  const pump = () => {
    while (!res.destroyed && res.write(chunk));
    if (!res.destroyed) res.once('drain', pump);
  };
  pump();
}

function listen(server) {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}`));
  });
}

function closer(server) {
  return () =>
    new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    });
}

/**
 * The fake NBP. `mode` is "normal", "error" (every answer 500) or "hang" (no answer at all, far
 * beyond any client's time limit). `rates` maps a code to its dates and mids; weekends and deleted
 * days answer 404 like NBP's "Brak danych". A request whose first date is in `flooded` gets an
 * answer that never ends.
 */
export async function startFakeNbp() {
  const fake = { origin: '', mode: 'normal', requests: [], rates: defaultRates(), flooded: new Set() };
  const answer = (req, res) => {
    const url = new URL(req.url, 'http://fake.invalid');
    fake.requests.push(url.pathname + url.search);
    if (fake.mode === 'hang') return;
    if (fake.mode === 'error') return send(res, 500, '500 Internal Server Error', 'text/plain');
    const match = PATH.exec(url.pathname);
    if (!match) return send(res, 404, '404 NotFound', 'text/plain');
    if (fake.flooded.has(match[2])) return flood(res);
    const code = match[1].toUpperCase();
    const [from, to = match[2]] = [match[2], match[3]];
    if (Number.isNaN(dayOf(from)) || Number.isNaN(dayOf(to)) || from > to)
      return send(res, 400, '400 BadRequest - Błędny zakres dat / Invalid date range', 'text/plain');
    if ((dayOf(to) - dayOf(from)) / DAY_MS + 1 > MAX_RANGE_DAYS)
      return send(res, 400, '400 BadRequest - Przekroczony limit 93 dni / Limit of 93 days has been exceeded', 'text/plain');
    const days = fake.rates.get(code) ?? new Map();
    const rates = [...days]
      .filter(([date]) => date >= from && date <= to)
      .sort(([a], [b]) => a.localeCompare(b))
      .map(([date, mid]) => ({ no: tableNo(date), effectiveDate: date, mid }));
    if (rates.length === 0) return send(res, 404, '404 NotFound - Not Found - Brak danych', 'text/plain');
    send(res, 200, JSON.stringify({ table: 'A', currency: NAMES[code] ?? code, code, rates }));
  };
  const server = createServer(answer);
  fake.origin = await listen(server);
  fake.mid = (code, date) => fake.rates.get(code)?.get(date);
  fake.close = closer(server);
  return fake;
}

/**
 * The maker's server: `/api/proxy?url=` forwards a GET to the fake NBP's rate paths and nowhere
 * else; any other target answers 403, so it is no open proxy. `/data/bond-series.json` answers
 * `bondFile` (a text; null answers 404) with `bondStatus`, or nothing at all while `bondHang` is set,
 * or an answer that never ends while `bondFlood` is set.
 */
export async function startFakeMaker(nbpOrigin) {
  const fake = { origin: '', requests: [], bondFile: null, bondStatus: 200, bondHang: false, bondFlood: false };
  const allowed = (target) => {
    try {
      const url = new URL(target);
      return url.origin === nbpOrigin && !url.username && !url.password && url.pathname.startsWith('/api/exchangerates/');
    } catch {
      return false;
    }
  };
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://fake.invalid');
    fake.requests.push(url.pathname + url.search);
    if (url.pathname === '/data/bond-series.json') {
      if (fake.bondHang) return;
      if (fake.bondFlood) return flood(res);
      if (fake.bondFile === null) return send(res, 404, 'Not Found', 'text/plain');
      return send(res, fake.bondStatus, fake.bondFile);
    }
    if (url.pathname !== '/api/proxy') return send(res, 404, 'Not Found', 'text/plain');
    const target = url.searchParams.get('url') ?? '';
    if (req.method !== 'GET' || !allowed(target)) return send(res, 403, 'Forbidden', 'text/plain');
    try {
      const upstream = await fetch(target, { headers: { Accept: 'application/json' } });
      send(res, upstream.status, await upstream.text(), upstream.headers.get('content-type') ?? 'text/plain');
    } catch {
      if (!res.destroyed) send(res, 502, 'Bad Gateway', 'text/plain');
    }
  });
  fake.origin = await listen(server);
  fake.close = closer(server);
  return fake;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const nbp = await startFakeNbp();
  const maker = await startFakeMaker(nbp.origin);
  console.log(JSON.stringify({ nbp: nbp.origin, maker: maker.origin }));
}
