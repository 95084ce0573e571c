// Times the portfolio page in Debian's Chromium on localhost: a portfolio of 60 positions and 10,000
// transactions is stored, the page starts on the dashboard, and the clock runs from the click on
// "Portfel" (a route change inside the page) until the positions list is painted (the frame after
// the last position row is in the document). Median of the runs, each in a fresh page.
// PORTFOLIO_PARTS=1 prints each run's parts: core calls by operation and long tasks after the click.
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { startBrowser, startServer, storeLargeImage, waitForApp } from '../app/e2e/harness.mjs';
import { aim } from './wasm-core.mjs';

const root = resolve(import.meta.dirname, '..');
const imagePath = process.argv[2] ?? resolve(root, 'build/networth-10000.db');
const image = readFileSync(imagePath);
const RUNS = Number(process.env.PORTFOLIO_RUNS ?? 5);

// By default the click comes from a dashboard that has shown its net worth and whose start-up work
// (returns, history, price status, the guide) has quietened: the main thread free of long tasks for a
// second. PORTFOLIO_DURING_STARTUP=1 clicks as soon as the database is open instead, so the route
// change queues behind that start-up work.
const DURING_STARTUP = !!process.env.PORTFOLIO_DURING_STARTUP;

async function dashboardSettled(page) {
  await page.waitForSelector('[data-testid="net-worth-value"]', { timeout: 60000 });
  await page.evaluate(
    () =>
      new Promise((resolveQuiet) => {
        let last = performance.now();
        const observer = new PerformanceObserver((list) => {
          for (const t of list.getEntries()) last = Math.max(last, t.startTime + t.duration);
        });
        observer.observe({ type: 'longtask' });
        const began = performance.now();
        const check = () => {
          const now = performance.now();
          if (now - last >= 1000 || now - began > 60000) {
            observer.disconnect();
            resolveQuiet();
          } else setTimeout(check, 100);
        };
        setTimeout(check, 100);
      }),
  );
}

async function once(browser, server) {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  const expected = await page.evaluate(() => {
    const a = globalThis.__vexilorAutomation;
    const today = new Date().toISOString().slice(0, 10);
    return a.getRelataDb().call('valuation.netWorth', { today, now: Date.now(), answers: {} }).assetValuation.positions.length;
  });
  if (!DURING_STARTUP) await dashboardSettled(page);
  const run = await page.evaluate(
    (count) =>
      new Promise((resolveTime, reject) => {
        const link = document.querySelector('nav[aria-label="Menu główne"] a[href="/portfolio"]');
        if (!link) return reject(new Error('no Portfel link'));
        // The parts of the time: every core call (by operation) and every long task between the click
        // and the paint, and when the page's frame and its loading placeholder first showed.
        const calls = [];
        const core = globalThis.__vexilorAutomation.getRelataDb().core;
        const call = core.call;
        core.call = function timed(operation, ...args) {
          const t0 = performance.now();
          try {
            return call.call(this, operation, ...args);
          } finally {
            calls.push({ operation, at: t0, ms: performance.now() - t0 });
          }
        };
        const longTasks = [];
        const observer = new PerformanceObserver((list) => longTasks.push(...list.getEntries()));
        try {
          observer.observe({ type: 'longtask' });
        } catch {
          // No long-task timing in this browser: the core calls still show.
        }
        const seen = {};
        const start = performance.now();
        const check = () => {
          const now = performance.now() - start;
          if (seen.frame === undefined && document.querySelector('[data-testid="screen-portfolio"]')) seen.frame = now;
          if (seen.placeholder === undefined && document.querySelector('[data-testid="positions-loading"]')) seen.placeholder = now;
          if (document.querySelectorAll('[data-testid="position-row"]').length >= count)
            requestAnimationFrame(() =>
              setTimeout(() => {
                const ms = performance.now() - start;
                core.call = call;
                observer.disconnect();
                const byOperation = {};
                for (const c of calls) {
                  if (c.at < start) continue;
                  const o = (byOperation[c.operation] ??= { count: 0, ms: 0 });
                  o.count += 1;
                  o.ms += c.ms;
                }
                const tasks = longTasks.filter((t) => t.startTime >= start);
                resolveTime({
                  ms,
                  seen,
                  byOperation,
                  longTasks: { count: tasks.length, ms: tasks.reduce((sum, t) => sum + t.duration, 0) },
                });
              }, 0),
            );
          else requestAnimationFrame(check);
        };
        link.click();
        requestAnimationFrame(check);
        setTimeout(() => reject(new Error('the list was not painted in 60 s')), 60000);
      }),
    expected,
  );
  if (process.env.PORTFOLIO_PARTS) {
    const ops = Object.entries(run.byOperation)
      .sort((x, y) => y[1].ms - x[1].ms)
      .slice(0, 6)
      .map(([op, o]) => `${op} ×${o.count} ${o.ms.toFixed(0)} ms`)
      .join(', ');
    console.log(
      `  run ${run.ms.toFixed(0)} ms: frame at ${run.seen.frame?.toFixed(0) ?? '—'}, placeholder at ${
        run.seen.placeholder?.toFixed(0) ?? 'never'
      }; long tasks ${run.longTasks.count} (${run.longTasks.ms.toFixed(0)} ms); core: ${ops || 'none'}`,
    );
  }
  const ms = run.ms;
  await page.close();
  return { ms, positions: expected };
}

const server = await startServer();
const times = [];
let positions = 0;
try {
  for (let i = 0; i < RUNS + 1; i++) {
    const browser = await startBrowser();
    try {
      await storeLargeImage(browser.context, server.url, image);
      const run = await once(browser, server);
      positions = run.positions;
      // The first run warms the server and the disk cache up.
      if (i > 0) times.push(run.ms);
    } finally {
      await browser.close();
    }
  }
} finally {
  await server.close();
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(
  `Chromium on localhost, ${cpus().length} cores (${cpus()[0]?.model.trim()}), load average ${loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')}`,
);
console.log(
  `portfolio page, ${positions} positions, 10,000 transactions: route change to list painted${
    DURING_STARTUP ? ' (click during start-up)' : ''
  }  median ${median.toFixed(0)} ms   min ${times[0].toFixed(0)}   max ${times.at(-1).toFixed(0)}   (${times.length} runs)   ` +
    aim(median, 200),
);
