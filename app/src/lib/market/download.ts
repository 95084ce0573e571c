import { loggedFetch, type NetworkPurpose } from '../network/networkLog';
import { HttpStatusError } from './sourceErrors';

/**
 * The most an own-source answer or a sheet tab may hold. A published sheet's tab or a quote service's
 * answer is at most a few megabytes; a server that sends far more (or never stops sending) would
 * otherwise fill the page's memory until the time limit, and the core would then hold the page
 * while it reads it all.
 */
export const MAX_SOURCE_ANSWER_BYTES = 16 * 1024 * 1024;

/** The failure of an answer longer than the reader accepts; reading stopped there. */
export const RESPONSE_TOO_LARGE = 'Response too large';

/**
 * The answer's text as `response.text()` decodes it (UTF-8, a leading byte-order mark dropped), or
 * null as soon as the body grows beyond `maxBytes`: reading stops there and the rest is cancelled.
 */
export async function readTextUpTo(response: Response, maxBytes: number): Promise<string | null> {
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > maxBytes) {
    await response.body?.cancel().catch(() => {});
    return null;
  }
  if (!response.body) return response.text();
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      await reader.cancel().catch(() => {});
      return null;
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

export interface DownloadOptions {
  purpose: NetworkPurpose;
  timeoutMs: number;
  headers?: Record<string, string>;
  /** A text hidden as `***` in the network log. */
  secret?: string;
  /** The longest answer read; `MAX_SOURCE_ANSWER_BYTES` unless given. */
  maxBytes?: number;
}

/**
 * The text of one answer, through the logging fetch, aborted after `timeoutMs` (reading the body
 * included). A status outside 200–299 fails with `HttpStatusError`, an abort with "Request timeout",
 * an answer longer than `maxBytes` with "Response too large"; other failures pass unchanged.
 */
export async function downloadText(url: string, options: DownloadOptions): Promise<string> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), options.timeoutMs);
  try {
    // The address names the user's instruments (and may hold a key), and the answer lists them: neither
    // may stay behind in the browser's disk cache, where the password protection does not reach.
    const init: RequestInit = { method: 'GET', headers: options.headers ?? {}, signal: controller.signal, cache: 'no-store' };
    const secret = options.secret ? { secret: options.secret } : {};
    const response = await loggedFetch(url, init, options.purpose, secret);
    if (response.status < 200 || response.status > 299) {
      // The body is not needed; let the connection go.
      await response.body?.cancel().catch(() => {});
      throw new HttpStatusError(response.status);
    }
    const text = await readTextUpTo(response, options.maxBytes ?? MAX_SOURCE_ANSWER_BYTES);
    if (text === null) throw new Error(RESPONSE_TOO_LARGE);
    return text;
  } catch (error) {
    if (controller.signal.aborted && !(error instanceof HttpStatusError)) throw new Error('Request timeout');
    throw error;
  } finally {
    clearTimeout(timer);
  }
}
