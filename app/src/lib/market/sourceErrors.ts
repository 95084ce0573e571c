import { CoreError } from '../../core/client';
import { unhandled } from '../../core/ops';

/*
 * The failures of price sources and of the spreadsheet template as the screens tell them apart.
 * The core reports them as `CoreError`s with a code; `typedSourceError` turns those into the classes
 * below, keeping the core's Polish message and the detail record.
 */

export type OwnSourceErrorKind =
  | 'PathNotFound'
  | 'ColumnNotFound'
  | 'BadDate'
  | 'BadNumber'
  | 'NoRowsForTicker'
  | 'MissingApiKey'
  | 'TooManyActiveRows'
  | 'BadResponse'
  | 'HostNotAllowed';

export type OwnSourceErrorDetail = { kind: OwnSourceErrorKind } & Record<string, unknown>;

export type SheetTemplateErrorKind =
  | 'NotPublishedLink'
  | 'NoMarker'
  | 'WrongMarker'
  | 'NewerVersion'
  | 'DuplicateRole'
  | 'BadGid'
  | 'MissingColumn'
  | 'MissingRole'
  | 'WrongSeparator';

export type SheetTemplateErrorDetail = { kind: SheetTemplateErrorKind } & Record<string, unknown>;

/** A failure that carries its detail record; `kind` tells the screens which one it is. */
abstract class DetailedError<D extends { kind: string }> extends Error {
  readonly detail: D;
  constructor(name: string, message: string, detail: D) {
    super(message);
    this.name = name;
    this.detail = detail;
  }
  get kind(): D['kind'] {
    return this.detail.kind;
  }
}

/** An answer or a source record the program refuses. */
export class OwnSourceError extends DetailedError<OwnSourceErrorDetail> {
  constructor(message: string, detail: OwnSourceErrorDetail) {
    super('OwnSourceError', message, detail);
  }
}

/** An answer whose HTTP status is outside the success range. */
export class HttpStatusError extends Error {
  readonly status: number;
  constructor(status: number) {
    super(`HTTP ${status}`);
    this.name = 'HttpStatusError';
    this.status = status;
  }
}

/** A published sheet that does not follow the template (link, markers, index, columns). */
export class SheetTemplateError extends DetailedError<SheetTemplateErrorDetail> {
  constructor(message: string, detail: SheetTemplateErrorDetail) {
    super('SheetTemplateError', message, detail);
  }
}

/** A latest price that cannot be answered; the message is the one to show. */
export class PriceUnavailableError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'PriceUnavailableError';
  }
}

/** The typed form of a core failure of this area; other errors pass unchanged. */
export function typedSourceError(error: unknown): unknown {
  if (!(error instanceof CoreError)) return error;
  switch (error.code) {
    case 'own_source':
      return new OwnSourceError(error.message, error.fields as OwnSourceErrorDetail);
    case 'http_status':
      return new HttpStatusError(Number(error.fields.status));
    case 'sheet_template':
      return new SheetTemplateError(error.message, error.fields as SheetTemplateErrorDetail);
    case 'price_unavailable':
      return new PriceUnavailableError(error.message);
    case 'source_template':
    case 'json_path':
    case 'not_sheet_source':
      return new Error(error.message);
    // Failures of other areas pass unchanged; a new code must be placed here or above.
    case 'invalid_argument':
    case 'not_initialized':
    case 'unknown_operation':
    case 'sqlite':
    case 'internal':
    case 'validation':
    case 'range_error':
    case 'invalid_number':
    case 'invalid_date':
    case 'money':
    case 'nbp':
    case 'offline':
    case 'quote':
    case 'asset_exists':
    case 'not_found':
    case 'no_rate':
    case 'refused':
      return error;
    default:
      return unhandled(error.code);
  }
}

/** Runs a core call, raising its failures in their typed form. */
export function withTypedErrors<T>(call: () => T): T {
  try {
    return call();
  } catch (error) {
    throw typedSourceError(error);
  }
}

export const errorMessage = (error: unknown): string => (error instanceof Error ? error.message : String(error));
