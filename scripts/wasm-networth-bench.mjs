// Times the net-worth breakdown in the WebAssembly build of the core under Node, on the same
// portfolios (1k, 10k and 100k transactions) and arguments as the native BM_NetWorth.
//
//   node scripts/wasm-networth-bench.mjs [BUILD_DIR] [--against OTHER_TREE] [--random N]
//
// With --against, the core built in another source tree (its app/generated and app/public, loaded
// through its own scripts/wasm-core.mjs) runs on the same images in the same process, the two called
// in turn, and the script fails unless both answer the same text byte for byte at every size: a
// before-and-after measured side by side on a shared machine. With --random N as well, both cores
// then value N random portfolios (sub-portfolios, granular and manual assets, liabilities, bonds,
// pence quotes, foreign cash, amounts of many digits and beyond 64 bits, damaged values), in every
// scope, and the script fails unless every answer is the same text.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { againstArgs, changeSomething, loadCoreOf, loadWasmCore, machine, rawCall, root, timeInTurn } from './wasm-core.mjs';

const { against, positional: words } = againstArgs();
const randomAt = words.indexOf('--random');
const randomCount = randomAt >= 0 ? Number(words[randomAt + 1]) : 0;
const positional = words.filter((_, i) => randomAt < 0 || (i !== randomAt && i !== randomAt + 1));
const dir = positional[0] ?? resolve(root, 'build');

const cores = [{ label: 'this tree', core: await loadWasmCore() }];
if (against) {
  cores.push({ label: `--against ${against}`, core: await loadCoreOf(against) });
}

const args = readFileSync(resolve(dir, 'networth-args.json'), 'utf8');
console.log(`WebAssembly core under Node ${process.version}: net-worth breakdown (one dispatch, JSON answer parsed)`);
console.log(machine());
// The engine first runs the module's code from its quick baseline compilation and replaces the hot
// functions with optimised code while it runs: without these rounds first, the first size timed
// would measure that change-over rather than the computation.
const warmImage = readFileSync(resolve(dir, 'networth-10000.db'));
for (const { core } of cores) {
  core.open(warmImage);
  for (let i = 0; i < 20; i++) JSON.parse(rawCall(core, 'valuation.netWorth', args));
}
let differ = false;
for (const n of [1000, 10000, 100000]) {
  const image = readFileSync(resolve(dir, `networth-${n}.db`));
  const runs = n >= 100000 ? 10 : 30;
  const answers = cores.map(({ core }) => {
    core.open(image);
    return rawCall(core, 'valuation.netWorth', args);
  });
  if (!answers[0].startsWith('{"result":')) {
    console.error(`networth-${n}: ${answers[0].slice(0, 400)}`);
    process.exit(1);
  }
  if (answers.some((a) => a !== answers[0])) {
    console.error(`networth-${n}: the two cores answer differently`);
    differ = true;
  }
  // Each breakdown again on the same data, then each the first after a change (the rows written
  // read again), then each the first after opening the database (every row read).
  // The aim is set at 10,000 transactions.
  const breakdown = (core) => JSON.parse(rawCall(core, 'valuation.netWorth', args));
  const aimMs = n === 10000 ? 5 : null;
  timeInTurn(`wasm/NetWorth/${n}`, cores, runs, breakdown, undefined, aimMs);
  const change = (core) => changeSomething((op, text) => rawCall(core, op, text));
  timeInTurn(`wasm/NetWorthAfterChange/${n}`, cores, runs, breakdown, change, aimMs);
  timeInTurn(`wasm/NetWorthAfterOpen/${n}`, cores, runs, breakdown, (core) => core.open(image), aimMs);
}
if (against && randomCount > 0) differ = compareRandomPortfolios(cores[0].core, cores[1].core, randomCount) || differ;
if (differ) process.exit(1);

// Random portfolios written through the core's own row operations into fresh databases of both
// cores; the price list and the breakdown of every scope compared as text. Answers that are errors
// must be the same errors.
function compareRandomPortfolios(a, b, count) {
  let seed = 1;
  const rnd = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const int = (lo, hi) => lo + Math.floor(rnd() * (hi - lo + 1));
  const NOW = 1765000000000;
  const DAY = 86400000;
  const amount = () => {
    const r = rnd();
    if (r < 0.35) return int(1, 20);
    if (r < 0.6) return int(1, 9999) / 10;
    if (r < 0.75) return int(1, 999999) / 100;
    if (r < 0.82) return rnd() * 100; // many digits
    if (r < 0.86) return int(1, 9) * 1e12 + int(0, 999) / 1000; // large
    if (r < 0.88) return 1e15 * int(1, 9); // beyond 64-bit products
    if (r < 0.9) return 0;
    if (r < 0.93) return -int(1, 50) / 10;
    if (r < 0.96) return int(1, 99999) / 1e7;
    return 0.1 + 0.2;
  };
  const call = (core, op, args) => rawCall(core, op, JSON.stringify(args));
  let compared = 0;
  let errors = 0;
  let differing = 0;
  for (let s = 1; s <= count; s++) {
    seed = s * 7919;
    const subs = Array.from({ length: int(0, 3) }, (_, i) => ({ id: `sp${i}`, name: `S${i}` }));
    const subOrNull = () => (subs.length && rnd() < 0.5 ? pick(subs).id : null);
    const currencies = ['PLN', 'PLN', 'USD', 'EUR', 'GBP'];
    const accounts = Array.from({ length: int(1, 6) }, (_, i) => ({
      id: `acc${i}`,
      name: `Konto ${i}`,
      institution: 'B',
      type: pick(['REGULAR', 'IKE', 'CASH', 'LIABILITY', 'REGULAR']),
      currency: pick(currencies),
      subPortfolioId: subOrNull(),
    }));
    const bondTickers = ['EDO0125', 'COI0326', 'TOS0727', 'ROS1228', 'ROD0530'];
    const assets = Array.from({ length: int(1, 14) }, (_, i) => {
      const type = pick(['STOCK', 'STOCK', 'ETF', 'BOND', 'LIABILITY', 'CASH']);
      const metadata = {};
      if (rnd() < 0.15) metadata.isManual = true;
      if (rnd() < 0.3) metadata.currency = pick(['PLN', 'USD', 'eur']);
      if (rnd() < 0.5)
        metadata.dimensions = { region: pick(['USA', 'Polska', 'xx']), assetClass: pick(['Akcje', 'Obligacje']) };
      return {
        id: `as${i}`,
        ticker: type === 'BOND' && rnd() < 0.7 ? bondTickers[i % 5] : `T${i}`,
        name: `N${i}`,
        type,
        subPortfolioId: subOrNull(),
        managementMode: pick(['GLOBAL', 'GLOBAL', 'GRANULAR']),
        metadata,
      };
    });
    const seen = new Set();
    for (const asset of assets) {
      while (seen.has(asset.ticker)) asset.ticker += 'X';
      seen.add(asset.ticker);
    }
    const assetCurrency = Object.fromEntries(assets.map((x) => [x.id, pick(['PLN', 'PLN', 'USD', 'EUR', 'GBp', 'GBX'])]));
    const transactions = [];
    const n = pick([0, 5, 30, 120, 400]);
    for (let k = 0; k < n; k++) {
      const type = pick(['BUY', 'BUY', 'BUY', 'SELL', 'SELL', 'PRICE_ADJUSTMENT', 'DEPOSIT', 'WITHDRAWAL', 'DIVIDEND', 'INTEREST', 'OTHER']);
      const asset = pick(assets);
      const account = pick(accounts);
      const cash = type === 'DEPOSIT' || type === 'WITHDRAWAL';
      const currency = cash
        ? rnd() < 0.8 ? account.currency : pick(currencies)
        : rnd() < 0.9 ? assetCurrency[asset.id] : pick(['PLN', 'USD', 'GBp']);
      transactions.push({
        id: `t${k}`,
        assetId: cash ? (rnd() < 0.8 ? '' : asset.id) : rnd() < 0.03 ? 'missing' : asset.id,
        accountId: rnd() < 0.02 ? 'nobody' : account.id,
        type,
        date: NOW - int(0, 3000) * DAY - (rnd() < 0.05 ? 3600000 : 0),
        quantity: type === 'SELL' && rnd() < 0.5 ? int(1, 5) : amount(),
        price: amount(),
        currency,
        fxRate: pick([0, 1, 3.9, 4.31, rnd() * 5]),
        fee: pick([0, 0, 4.9, 1, amount()]),
        subPortfolioId: subOrNull(),
      });
    }
    const cache = [];
    if (rnd() < 0.8) cache.push({ ticker: 'USDPLN=X', price: 3.6412, currency: 'PLN', timestamp: NOW - int(0, 5) * DAY });
    if (rnd() < 0.8) cache.push({ ticker: 'EURPLN=X', price: 4.2231, currency: 'PLN', timestamp: NOW });
    if (rnd() < 0.5) cache.push({ ticker: 'GBPPLN=X', price: 5.01, currency: 'PLN', timestamp: NOW });
    const fx = [];
    if (rnd() < 0.5)
      for (let d = 0; d < 3000; d += int(20, 200)) {
        const date = new Date(NOW - d * DAY).toISOString().slice(0, 10);
        fx.push({ currency: 'USD', date, mid: 3.5 + (d % 97) / 100 }, { currency: 'EUR', date, mid: 4.1 + (d % 89) / 100 });
      }
    const history = [];
    for (const asset of assets)
      if (rnd() < 0.25)
        history.push({
          ticker: asset.ticker,
          date: new Date(NOW - int(0, 10) * DAY).toISOString().slice(0, 10),
          close: amount(),
          currency: pick(['PLN', 'USD']),
          source: 'manual',
        });
    const answers = {};
    for (const asset of assets) {
      const r = rnd();
      if (r < 0.6)
        answers[asset.ticker] = {
          price: amount(),
          currency: pick(['PLN', 'USD', 'EUR', 'GBp']),
          asOfDate: rnd() < 0.7 ? '2025-12-05' : undefined,
          source: pick(['own:sheet', '', undefined]),
          stale: rnd() < 0.2,
        };
      else if (r < 0.75) answers[asset.ticker] = { error: 'boom' };
    }
    for (const core of [a, b]) {
      core.m._vx_free(core.m._vx_close());
      core.m._vx_free(core.m._vx_open(0, 0));
      call(core, 'db.migrate', {});
      const tables = [['subPortfolios', subs], ['accounts', accounts], ['assets', assets], ['marketCache', cache],
        ['transactions', transactions], ['fxHistory', fx], ['priceHistory', history]];
      for (const [table, values] of tables) {
        if (!values.length) continue;
        const answer = call(core, 'rows.insert', { table, values, now: NOW });
        if (answer.includes('"error"')) throw new Error(`random portfolio ${s}, ${table}: ${answer}`);
      }
    }
    for (const subPortfolioId of [null, ...subs.map((x) => x.id)])
      for (const op of ['valuation.netWorth', 'valuation.pricesNeeded']) {
        const args = { today: '2025-12-06', now: NOW, answers, subPortfolioId };
        const x = call(a, op, args);
        const y = call(b, op, args);
        compared++;
        if (x.startsWith('{"error"')) errors++;
        if (x !== y) {
          differing++;
          if (differing <= 3) {
            let i = 0;
            while (x[i] === y[i]) i++;
            console.error(`random portfolio ${s}, scope ${subPortfolioId}, ${op}: answers differ`);
            console.error(`  this tree: ${x.slice(Math.max(0, i - 200), i + 200)}`);
            console.error(`  against:   ${y.slice(Math.max(0, i - 200), i + 200)}`);
          }
        }
      }
  }
  console.log(`random portfolios: ${count}, ${compared} answers compared (${errors} errors in both), ${differing} differ`);
  return differing > 0;
}
