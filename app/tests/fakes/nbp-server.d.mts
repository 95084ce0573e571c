export interface FakeNbp {
  origin: string;
  mode: 'normal' | 'error' | 'hang';
  /** Path and query of every request, in order of arrival. */
  requests: string[];
  rates: Map<string, Map<string, number>>;
  /** First dates of requests answered with a body that never ends. */
  flooded: Set<string>;
  mid(code: string, date: string): number | undefined;
  close(): Promise<void>;
}

export interface FakeMaker {
  origin: string;
  requests: string[];
  /** The body of `/data/bond-series.json`; null answers 404. */
  bondFile: string | null;
  bondStatus: number;
  /** No answer at all to the bond data file. */
  bondHang: boolean;
  /** An answer to the bond data file that never ends. */
  bondFlood: boolean;
  close(): Promise<void>;
}

export function flood(res: import('node:http').ServerResponse, type?: string): void;
export function startFakeNbp(): Promise<FakeNbp>;
export function startFakeMaker(nbpOrigin: string): Promise<FakeMaker>;
