/** Errors of the encrypted envelope and of the stored database. Each has its class name as `name`. */

function defineError(name: string, defaultMessage: string) {
  return class extends Error {
    constructor(message: string = defaultMessage) {
      super(message);
      this.name = name;
    }
  };
}

export class WrongSecretError extends defineError('WrongSecretError', 'Wrong password or recovery key') {}
export class CorruptPayloadError extends defineError('CorruptPayloadError', 'Encrypted payload failed authentication') {}
export class MalformedEnvelopeError extends defineError('MalformedEnvelopeError', 'Malformed envelope') {}
export class UnsupportedEnvelopeError extends defineError('UnsupportedEnvelopeError', 'Unsupported envelope version') {}
export class InvalidRecoveryKeyError extends defineError('InvalidRecoveryKeyError', 'Invalid recovery key format') {}

export class DatabaseLockedError extends defineError('DatabaseLockedError', 'Database is encrypted and locked') {}
export class CorruptDatabaseError extends defineError('CorruptDatabaseError', 'Encrypted database is damaged') {}
export class UnsupportedDatabaseError extends defineError(
  'UnsupportedDatabaseError',
  'Encrypted database was written by a newer version',
) {}
export class ProtectionUnavailableError extends defineError(
  'ProtectionUnavailableError',
  'Protection is unavailable without persistent storage',
) {}
