/** The first bytes of every encrypted database image: the letters VEXILOR and a zero byte. */
export const ENVELOPE_MAGIC = new Uint8Array([0x56, 0x45, 0x58, 0x49, 0x4c, 0x4f, 0x52, 0x00]);

export function hasEnvelopeMagic(bytes: Uint8Array): boolean {
  if (bytes.length < ENVELOPE_MAGIC.length) return false;
  return ENVELOPE_MAGIC.every((b, i) => bytes[i] === b);
}
