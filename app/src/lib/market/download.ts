import { loggedFetch, type NetworkPurpose } from '../network/networkLog';
import { HttpStatusError } from './sourceErrors';

export interface DownloadOptions {
  purpose: NetworkPurpose;
  timeoutMs: number;
  headers?: Record<string, string>;
  /** A text hidden as `***` in the network log. */
  secret?: string;
}

/**
 * The text of one answer, through the logging fetch, aborted after `timeoutMs` (reading the body
 * included). A status outside 200–299 fails with `HttpStatusError`, an abort with "Request timeout";
 * other failures pass unchanged.
 */
export async function downloadText(url: string, options: DownloadOptions): Promise<string> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), options.timeoutMs);
  try {
    const init: RequestInit = { method: 'GET', headers: options.headers ?? {}, signal: controller.signal };
    const secret = options.secret ? { secret: options.secret } : {};
    const response = await loggedFetch(url, init, options.purpose, secret);
    if (response.status < 200 || response.status > 299) {
      // The body is not needed; let the connection go.
      await response.body?.cancel().catch(() => {});
      throw new HttpStatusError(response.status);
    }
    return await response.text();
  } catch (error) {
    if (controller.signal.aborted && !(error instanceof HttpStatusError)) throw new Error('Request timeout');
    throw error;
  } finally {
    clearTimeout(timer);
  }
}
