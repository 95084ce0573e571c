/**
 * A picked file's text: UTF-16 when it opens with that byte order mark (a spreadsheet's "Unicode
 * text", an editor's "Unicode"); UTF-8 (a byte order mark dropped) when its bytes are UTF-8; else
 * Windows-1250, the code page in which a spreadsheet or an editor set to Polish saves: read as UTF-8,
 * its Polish letters would become replacement characters in every name the file brings in.
 * A module of its own, without imports, as the background engine reads files with it too.
 */
export function decodeFileText(bytes: Uint8Array): string {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('windows-1250').decode(bytes);
  }
}
