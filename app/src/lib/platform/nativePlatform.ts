/** The desktop shell's variant of the platform layer: native dialogs and the shell's text-file access. */
import { invokeNative, toBytes } from './nativeBridge';
import { DEFAULT_ACCEPT, DEFAULT_SAVE_MIME, SaveCancelledError, type Platform } from './platform';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

const SAVE_EXTENSIONS: Record<string, string> = {
  'application/json': 'json',
  'text/csv': 'csv',
  'text/plain': 'txt',
  'text/html': 'html',
};

export function saveFilters(mimeType: string): DialogFilter[] {
  const base = (mimeType.split(';')[0] ?? '').trim().toLowerCase();
  const extension = SAVE_EXTENSIONS[base];
  return extension ? [{ name: extension.toUpperCase(), extensions: [extension] }] : [];
}

export function openFilters(accept: string): DialogFilter[] {
  const extensions = accept
    .split(',')
    .map((entry) => entry.trim().replace(/^\./, '').toLowerCase())
    .filter((entry) => entry.length > 0);
  return extensions.length > 0 ? [{ name: 'Pliki', extensions }] : [];
}

export function fileNameOf(path: string): string {
  let decoded = path;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    // an undecodable path is taken as it is
  }
  const parts = decoded.split(/[/\\:]/).filter((part) => part.length > 0);
  return parts[parts.length - 1] ?? decoded;
}

export const nativePlatform: Platform = {
  async saveFile(fileName, content, mimeType = DEFAULT_SAVE_MIME) {
    const path = await invokeNative('dialog.save', { defaultPath: fileName, filters: saveFilters(mimeType) });
    if (path === null) throw new SaveCancelledError();
    await invokeNative('fs.write_text_file', { path, contents: content });
  },

  async readFile(accept = DEFAULT_ACCEPT) {
    const path = await invokeNative('dialog.open', { multiple: false, directory: false, filters: openFilters(accept) });
    if (typeof path !== 'string') return null;
    const bytes = toBytes(await invokeNative('fs.read_text_file', { path }));
    return { name: fileNameOf(path), content: new TextDecoder().decode(bytes) };
  },

  reloadPage() {
    window.location.reload();
  },
};
