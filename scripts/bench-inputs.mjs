// Large inputs made on the spot, for the benchmarks and the page tests of long work: a transactions
// file in the program's full CSV format and a JSON backup, each of about the size asked for.

const DAY = 86_400_000;

/** A transactions file of about `bytes` (UTF-8), 400 tickers over ten years. */
export function csvText(bytes) {
  const lines = ['Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena;Waluta;Kurs_NBP;Prowizja;Subportfel;Wartość_PLN'];
  let size = lines[0].length;
  for (let i = 0; size < bytes; i++) {
    const day = new Date(Date.UTC(2015, 0, 1) + (i % 3650) * DAY).toISOString().slice(0, 10);
    const line =
      `${day};TCK${i % 400};Spółka ${i % 400};Akcje;${i % 9 ? 'KUPNO' : 'SPRZEDAŻ'};${(i % 50) + 1},0000;` +
      `${100 + (i % 1000)},50;PLN;1,0000;${i % 3},00;;${(i % 50) + 1}00,00`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\n');
}

/**
 * A JSON backup of about `bytes`: the accounts and settings of `base` (a backup the core built, parsed),
 * 300 assets, transactions and a stored price history.
 */
export function backupText(base, bytes, now) {
  const account = base.data.accounts[0];
  const assets = [];
  for (let i = 0; i < 300; i++)
    assets.push({
      id: `asset${i}`, ticker: `TCK${i}`, name: `Spółka ${i}`, type: 'STOCK', subPortfolioId: null,
      managementMode: 'GLOBAL', metadata: null, createdAt: now, updatedAt: now,
    });
  const rows = [];
  const history = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const tx = JSON.stringify({
      id: `tx${i}`, assetId: `asset${i % 300}`, accountId: account.id, type: i % 7 ? 'BUY' : 'SELL',
      date: now - (i % 3650) * DAY, quantity: (i % 97) + 1, price: 123.45, currency: 'PLN', fxRate: 1,
      fee: 0.5, notes: null, subPortfolioId: null, fundedTxId: null, createdAt: now, updatedAt: now,
    });
    rows.push(tx);
    size += tx.length + 1;
    if (i % 3 === 0) {
      const day = new Date(Date.UTC(2000, 0, 1) + Math.floor(i / 900) * DAY).toISOString().slice(0, 10);
      const close = JSON.stringify({
        ticker: `TCK${(i / 3) % 300}`, date: day, close: 10.5, currency: 'PLN', source: 'import', low: null, high: null,
      });
      history.push(close);
      size += close.length + 1;
    }
  }
  const data = { ...base.data, assets, transactions: '@T', priceHistory: '@H' };
  return JSON.stringify({ version: 1, timestamp: now, data })
    .replace('"@T"', `[${rows.join(',')}]`)
    .replace('"@H"', `[${history.join(',')}]`);
}

/**
 * A price-history file as the history tab "historia_mies" is saved (the marker in A1, commas between
 * the cells, dots in the numbers): the closes of every weekday of `years` years before 2026 for
 * `assets` instruments TCK0, TCK1…, in PLN.
 */
export function priceHistoryText(assets, years) {
  const lines = ['#vexilor:historia_mies:v1', 'Ticker,Data,Cena,Min,Max,Waluta'];
  const first = Date.UTC(2026 - years, 0, 1);
  const last = Date.UTC(2025, 11, 31);
  for (let a = 0; a < assets; a++) {
    for (let day = first, i = 0; day <= last; day += DAY, i++) {
      const weekday = new Date(day).getUTCDay();
      if (weekday === 0 || weekday === 6) continue;
      const close = (50 + a + ((i * 37) % 101) / 10).toFixed(2);
      lines.push(`TCK${a},${new Date(day).toISOString().slice(0, 10)},${close},,,PLN`);
    }
  }
  return `${lines.join('\r\n')}\r\n`;
}
