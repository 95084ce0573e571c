import { hasEnvelopeMagic } from '../protection/envelope';
import { DatabaseLockedError } from '../protection/errors';

/**
 * Where password protection plugs into the database service: the save pipeline seals every image,
 * the opening turns a stored envelope back into a plain image, and the stored image is classified.
 * Until a protection module installs itself, images are stored plain and an envelope on storage can
 * only be recognised, not opened.
 */
export interface ProtectionHooks {
  /** The bytes to store for a plain image (the image itself while protection is off). */
  sealImage(image: Uint8Array): Promise<Uint8Array>;
  /** The plain image inside stored bytes that carry the envelope magic. */
  openImage(stored: Uint8Array): Promise<Uint8Array>;
  /** Classifies stored bytes that carry the envelope magic. */
  classifyEnvelope(stored: Uint8Array): 'encrypted' | 'unsupported' | 'corrupt';
  /** Drops the key state, the recovery flag and anything cached with them. */
  forgetKeys(): void;
  /** True while the stored image is protected. */
  isEnabled(): boolean;
}

const plainOnly: ProtectionHooks = {
  sealImage: async (image) => image,
  openImage: async () => {
    throw new DatabaseLockedError();
  },
  classifyEnvelope: () => 'encrypted',
  forgetKeys: () => {},
  isEnabled: () => false,
};

let hooks: ProtectionHooks = plainOnly;

export function installProtection(next: ProtectionHooks): void {
  hooks = next;
}

export function protection(): ProtectionHooks {
  return hooks;
}

export { hasEnvelopeMagic };
