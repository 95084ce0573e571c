// The time-weighted chain and XIRR written with decimal.js, for the benchmark only: the same formulas
// as the core, configured as the core's decimal (20 significant digits, half up). Never used by the page.
import type Decimal from 'decimal.js';

type D = typeof Decimal;

export interface PeerDay {
  flow: string;
  before: string | null;
  after: string;
}

export function linkTimeWeighted(Dec: D, start: string, days: readonly PeerDay[], end: string | null) {
  let factor = new Dec(1);
  let links = 0;
  let previous = new Dec(start);
  let carry: Decimal | null = null;
  for (const day of days) {
    const F = new Dec(day.flow);
    const after = new Dec(day.after);
    if (previous.isZero() && F.gt(0)) {
      factor = factor.times(after.div(F));
      links++;
      carry = null;
    } else if (previous.isZero() && F.lt(0) && carry !== null) {
      if (!carry.isZero()) factor = factor.times(carry.plus(F.neg()).div(carry));
      carry = carry.plus(F.neg());
    } else if (!previous.isZero() && F.gt(0)) {
      const before = new Dec(day.before ?? 0);
      const grown = before.plus(F);
      if (!grown.isZero()) factor = factor.times(before.div(previous)).times(after.div(grown));
      links++;
      carry = null;
    } else if (!previous.isZero() && F.lt(0)) {
      factor = factor.times(after.minus(F).div(previous));
      links++;
      carry = after.isZero() ? F.neg() : null;
    }
    previous = after;
  }
  if (end !== null && !previous.isZero()) {
    factor = factor.times(new Dec(end).div(previous));
    links++;
  }
  return { factor: factor.toString(), links };
}

const DAY_MS = 86_400_000;

export function xirr(Dec: D, input: readonly { date: string; amount: string }[]): string | null {
  if (input.length < 2) return null;
  const flows = [...input].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const first = flows[0]!.date;
  const last = flows[flows.length - 1]!.date;
  if (!flows.some((f) => new Dec(f.amount).gt(0)) || !flows.some((f) => new Dec(f.amount).lt(0)) || first === last)
    return null;
  const t0 = Date.parse(`${first}T00:00:00Z`);
  const timed = flows.map((f) => ({
    amount: new Dec(f.amount),
    t: new Dec(Math.round((Date.parse(`${f.date}T00:00:00Z`) - t0) / DAY_MS)).div(365),
  }));
  const lower = new Dec('-0.9999');
  const upper = new Dec(100);
  const tolerance = new Dec('1e-10');
  const npv = (r: Decimal, withSlope: boolean) => {
    const onePlusR = new Dec(1).plus(r);
    let value = new Dec(0);
    let slope = new Dec(0);
    for (const f of timed) {
      const p = onePlusR.pow(f.t);
      value = value.plus(f.amount.div(p));
      if (withSlope) slope = slope.plus(f.t.neg().times(f.amount).div(p.times(onePlusR)));
    }
    return { value, slope };
  };
  let r = new Dec('0.1');
  for (let i = 0; i < 100; i++) {
    const { value, slope } = npv(r, true);
    if (slope.isZero() || !slope.isFinite()) break;
    const next = r.minus(value.div(slope));
    if (!next.isFinite() || next.lte(lower) || next.gt(upper)) break;
    if (next.minus(r).abs().lt(tolerance)) return next.toString();
    r = next;
  }
  let lo = lower;
  let hi = upper;
  let npvLo = npv(lo, false).value;
  if (npvLo.isZero()) return lo.toString();
  const npvHi = npv(hi, false).value;
  if (npvHi.isZero()) return hi.toString();
  if (npvLo.isNeg() === npvHi.isNeg()) return null;
  for (let i = 0; i < 100; i++) {
    const mid = lo.plus(hi).div(2);
    const npvMid = npv(mid, false).value;
    if (npvMid.isZero() || hi.minus(lo).div(2).lt(tolerance)) return mid.toString();
    if (npvLo.isNeg() !== npvMid.isNeg()) hi = mid;
    else {
      lo = mid;
      npvLo = npvMid;
    }
  }
  return null;
}
