import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeSheets, type FakeSheets } from './sheets-server.mjs';

let sheets: FakeSheets;
beforeAll(async () => {
  sheets = await startFakeSheets();
});
afterAll(() => sheets.close());

describe('the fake spreadsheet host', () => {
  it('answers the preflight of a request with a custom header and lets any page read its answers', async () => {
    const preflight = await fetch(`${sheets.origin}/api/json/AAPL`, {
      method: 'OPTIONS',
      headers: { Origin: 'https://app.example.invalid', 'Access-Control-Request-Headers': 'x-api-key' },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get('access-control-allow-origin')).toBe('*');
    expect(preflight.headers.get('access-control-allow-headers')).toBe('x-api-key');
    const answer = await fetch(`${sheets.origin}/api/csv/cdr?from=2026-12-10`, { headers: { 'X-Api-Key': 'k' } });
    expect(answer.headers.get('access-control-allow-origin')).toBe('*');
    expect(await answer.text()).toBe('date,close,currency\r\n2026-12-10,121.75,PLN\r\n2026-12-11,122,PLN');
  });

  it('sends a published CSV on to its file-server host, and nowhere but its own hosts', async () => {
    const direct = await fetch(`${sheets.origin}/spreadsheets/d/e/${sheets.key}/pub?output=csv`, { redirect: 'manual' });
    expect([direct.status, direct.headers.get('location')]).toEqual([302, `https://${sheets.fileHost}/pub/${sheets.key}/csv?gid=`]);
    const routed = await sheets.fetch(`https://${sheets.documentHost}/spreadsheets/d/e/${sheets.key}/pub?output=csv`);
    expect((await routed.text()).split('\r\n')[0]).toBe('#vexilor:spis:v1');
    await expect(sheets.fetch('https://example.invalid/')).rejects.toThrow('fetch failed');
  });
});
