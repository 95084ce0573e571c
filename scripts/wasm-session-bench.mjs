// Times the rebalancing session (rebalancing.session: what the rebalancing page asks the core for on
// every letter typed into its form and after every change of the data) in the WebAssembly core under
// Node, on the returns benchmark's portfolio (20 years, 10,000 transactions, 60 held assets in five
// accounts) with a strategy targeting every held asset, available on every account. Beside it, in
// the same run, the plan alone (rebalancing.compute) on the input the session built: the rest of the
// session is the reading and valuing of the portfolio around the plan. The rates of the day before
// that the tax estimate asks for are all given, as the page gives them once they have arrived.
//
//   node scripts/wasm-session-bench.mjs [returns.db] [--against OTHER_TREE]
//
// With --against, the core built in another source tree answers the same calls in the same process,
// the two called in turn; the run fails unless both answer the same texts byte for byte.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { againstArgs, loadCoreOf, machine, rawCall, root, timeInTurn } from './wasm-core.mjs';

const { against, positional } = againstArgs();
const image = readFileSync(positional[0] ?? resolve(root, 'build/returns.db'));
const now = Date.UTC(2025, 11, 5, 12);

function ok(core, op, args) {
  const answer = JSON.parse(rawCall(core, op, JSON.stringify(args)));
  if (answer.error) throw new Error(`${op}: ${answer.error.message}`);
  return answer.result;
}

async function prepare(treeRoot, label) {
  const core = await loadCoreOf(treeRoot);
  core.open(image);
  ok(core, 'db.migrate', {});
  const lotsFrom = ok(core, 'rebalancing.lotsFrom', {});
  const args = {
    today: '2025-12-05',
    now,
    localOffsetMinutes: 0,
    localOffsets: lotsFrom === null ? [] : [{ from: lotsFrom, offsetMinutes: 0 }],
    form: { doplata: '5000', preset: 'ABSOLUTE_PP', threshold: '5', minTrade: '500', priceOverrides: {}, avgPriceOverrides: {} },
    fxT1: {},
    answers: {},
  };
  // Each priced asset at its last stored close, as the page's price look-ups answer from the history.
  for (const { ticker } of ok(core, 'valuation.pricesNeeded', { subPortfolioId: null })) {
    const close = ok(core, 'history.close', { ticker, date: args.today, localOffsetMinutes: 0 });
    if (close) args.answers[ticker] = { price: Number(close.close), currency: close.currency, asOfDate: close.date, source: 'history:sync', stale: true };
  }
  // Every held asset a target (shares of 1 and 2 % making 100 %), available on every account.
  const held = ok(core, 'rebalancing.session', args).overrideOptions.price;
  const accounts = ok(core, 'accounts.list', {});
  const ones = held.length * 2 - 100;
  ok(core, 'rows.insert', { table: 'rebalancingStrategies', now, values: { id: 'bench-st', name: 'Bench', isActive: 1 } });
  held.forEach((ticker, i) =>
    ok(core, 'rows.insert', {
      table: 'rebalancingTargets',
      now,
      values: { strategyId: 'bench-st', ticker, targetPct: String(i < ones ? 1 : 2), displayOrder: i },
    }),
  );
  for (const account of accounts)
    for (const ticker of held) ok(core, 'rows.insert', { table: 'rebalancingAvailability', now, values: { accountId: account.id, ticker } });
  // The rates the estimate asks for, all given.
  for (const pair of ok(core, 'rebalancing.session', args).fxPairs) {
    const [currency, day] = pair.split('|');
    (args.fxT1[currency] ??= {})[day] = currency === 'USD' ? '3.9' : '4.3';
  }
  return { label, core, args: JSON.stringify(args) };
}

const cores = [await prepare(null, 'this tree')];
if (against) cores.push(await prepare(against, `--against ${against}`));

const texts = cores.map(({ core, args }) => rawCall(core, 'rebalancing.session', args));
const session = JSON.parse(texts[0]).result;
if (session.output?.status !== 'ok') throw new Error(`the session's plan is not ok: ${JSON.stringify(session.preview).slice(0, 300)}`);
const lots = Object.values(session.input.costLots).reduce((n, c) => n + c.lots.length, 0);
console.log(
  `WebAssembly core under Node ${process.version}: rebalancing session of the returns portfolio ` +
    `(one dispatch, JSON answer parsed; ${session.input.targets.length} targets, ${session.input.holdings.length} holdings, ` +
    `${lots} cost lots, ${session.output.trades.length} trades)`,
);
console.log(machine());
if (against && texts[0] !== texts[1]) {
  console.error('The two cores answer different sessions');
  process.exit(1);
}

const runs = Number(process.env.RUNS ?? 21);
const byCore = new Map(cores.map((c) => [c.core, c]));
timeInTurn('wasm/RebalancingSession', cores, runs, (core) => JSON.parse(rawCall(core, 'rebalancing.session', byCore.get(core).args)));
// The whole portfolio's net worth at the same prices, as the dashboard asks for it (the session values
// the portfolio the same way): twenty years of stored closes lie beside these transactions.
const netWorthArgs = new Map(
  cores.map(({ core, args }) => {
    const a = JSON.parse(args);
    return [core, JSON.stringify({ subPortfolioId: null, answers: a.answers, now: a.now, today: a.today, localOffsetMinutes: 0 })];
  }),
);
if (against && new Set(cores.map(({ core }) => rawCall(core, 'valuation.netWorth', netWorthArgs.get(core)))).size > 1) {
  console.error('The two cores answer different net worths');
  process.exit(1);
}
timeInTurn('wasm/NetWorthOfThatPortfolio', cores, runs, (core) => JSON.parse(rawCall(core, 'valuation.netWorth', netWorthArgs.get(core))));
const input = JSON.stringify({ input: session.input });
timeInTurn('wasm/RebalancingPlanOfSession', cores, runs, (core) => JSON.parse(rawCall(core, 'rebalancing.compute', input)));
