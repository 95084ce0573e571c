import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeMaker, startFakeNbp, type FakeMaker, type FakeNbp } from './nbp-server.mjs';

let nbp: FakeNbp;
let maker: FakeMaker;
let elsewhere: FakeNbp;
beforeAll(async () => {
  [nbp, elsewhere] = await Promise.all([startFakeNbp(), startFakeNbp()]);
  maker = await startFakeMaker(nbp.origin);
});
afterAll(() => Promise.all([nbp.close(), maker.close(), elsewhere.close()]));

const proxy = (target: string) => fetch(`${maker.origin}/api/proxy?url=${encodeURIComponent(target)}`);

describe('the fake maker’s proxy', () => {
  it('forwards the NBP rate paths with NBP’s answer', async () => {
    const answer = await proxy(`${nbp.origin}/api/exchangerates/rates/a/usd/2026-12-11/?format=json`);
    expect(await answer.json()).toEqual({
      table: 'A',
      currency: 'dolar amerykański',
      code: 'USD',
      rates: [{ no: expect.stringMatching(/^\d{3}\/A\/NBP\/2026$/), effectiveDate: '2026-12-11', mid: nbp.mid('USD', '2026-12-11') }],
    });
    expect((await proxy(`${nbp.origin}/api/exchangerates/rates/a/USD/2026-12-12/`)).status).toBe(404);
  });

  it.each([
    () => `${elsewhere.origin}/api/exchangerates/rates/a/USD/2026-12-11/`,
    () => 'https://example.invalid/api/exchangerates/rates/a/USD/2026-12-11/',
    () => `${nbp.origin}/api/exchangerates/../../etc/passwd`,
    () => `${nbp.origin}/private`,
    () => `${nbp.origin.replace('http://', 'http://user:pw@')}/api/exchangerates/rates/a/USD/2026-12-11/`,
    () => `${nbp.origin}@example.invalid/api/exchangerates/rates/a/USD/2026-12-11/`,
    () => '/api/exchangerates/rates/a/USD/2026-12-11/',
    () => '',
  ])('refuses any other target with 403 (%#)', async (target) => {
    const before = elsewhere.requests.length;
    expect((await proxy(target())).status).toBe(403);
    expect(elsewhere.requests.length).toBe(before);
  });
});

describe('the fake NBP', () => {
  it('refuses ranges NBP refuses', async () => {
    const range = (from: string, to: string) => fetch(`${nbp.origin}/api/exchangerates/rates/a/USD/${from}/${to}/`);
    expect((await range('2026-01-01', '2026-04-03')).status).toBe(200); // 93 days
    expect((await range('2026-01-01', '2026-04-04')).status).toBe(400);
    expect((await range('2026-02-02', '2026-02-01')).status).toBe(400);
  });
});
