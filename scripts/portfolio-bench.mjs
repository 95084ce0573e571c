// Times the portfolio page in Debian's Chromium on localhost: a portfolio of 60 positions and 10,000
// transactions is stored, the page starts on the dashboard, and the clock runs from the click on
// "Portfel" (a route change inside the page) until the positions list is painted (the frame after
// the last position row is in the document). Median of the runs, each in a fresh page.
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { startBrowser, startServer, waitForApp } from '../app/e2e/harness.mjs';

const root = resolve(import.meta.dirname, '..');
const imagePath = process.argv[2] ?? resolve(root, 'build/networth-10000.db');
const image = readFileSync(imagePath);
const RUNS = Number(process.env.PORTFOLIO_RUNS ?? 5);
const IMAGE_URL = '/__bench/portfolio.db';

async function storeImage(browser, server) {
  await browser.context.route(`**${IMAGE_URL}`, (route) => route.fulfill({ body: image, contentType: 'application/octet-stream' }));
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/pomoc`);
  await page.evaluate(async (url) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    const dir = await navigator.storage.getDirectory();
    const stream = await (await dir.getFileHandle('vexilor.db', { create: true })).createWritable();
    await stream.write(bytes);
    await stream.close();
  }, IMAGE_URL);
  await page.close();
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
  const ms = await page.evaluate(
    (count) =>
      new Promise((resolveTime, reject) => {
        const link = document.querySelector('nav[aria-label="Menu główne"] a[href="/portfolio"]');
        if (!link) return reject(new Error('no Portfel link'));
        const start = performance.now();
        const check = () => {
          if (document.querySelectorAll('[data-testid="position-row"]').length >= count)
            requestAnimationFrame(() => setTimeout(() => resolveTime(performance.now() - start), 0));
          else requestAnimationFrame(check);
        };
        link.click();
        requestAnimationFrame(check);
        setTimeout(() => reject(new Error('the list was not painted in 60 s')), 60000);
      }),
    expected,
  );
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
      await storeImage(browser, server);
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
console.log(
  `Chromium on localhost, ${cpus().length} cores (${cpus()[0]?.model.trim()}), load average ${loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')}`,
);
console.log(
  `portfolio page, ${positions} positions, 10,000 transactions: route change to list painted  median ${times[
    Math.floor(times.length / 2)
  ].toFixed(0)} ms   min ${times[0].toFixed(0)}   max ${times.at(-1).toFixed(0)}   (${times.length} runs)`,
);
