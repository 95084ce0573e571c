/**
 * The operations that differ between an ordinary browser and the desktop shell: saving a text file
 * the user names, reading one the user picks, and reloading the page. Screens always go through
 * `platform`; the start-up installs the shell's variant when it runs inside the shell.
 */
import { decodeFileText } from './decodeFileText';
import { fileBytes } from './fileBytes';

export { decodeFileText };

export interface PickedFile {
  /** The file's name without folders. */
  name: string;
  /** Its text, decoded as UTF-8. */
  content: string;
}

export interface Platform {
  /**
   * Completes once the file is written; a cancelled native dialog fails with `SaveCancelledError`. A
   * large file comes as a Blob (made beside the page) and is written as its bytes are.
   */
  saveFile(fileName: string, content: string | Blob, mimeType?: string): Promise<void>;
  /** The picked file, or null when the user picks nothing. */
  readFile(accept?: string): Promise<PickedFile | null>;
  reloadPage(): void;
}

/** `decodeFileText` of a file, or the file itself when it is UTF-8, so the engine reads it in place. */
export async function fileText(file: Blob): Promise<Blob | string> {
  const bytes = await fileBytes(file);
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return file;
  } catch {
    return decodeFileText(bytes);
  }
}

export class SaveCancelledError extends Error {
  constructor() {
    super('Save cancelled');
    this.name = 'SaveCancelledError';
  }
}

/** Waits for a save whose cancellation by the user is not an error; other failures are passed on. */
export async function ignoreSaveCancel(save: Promise<void>): Promise<void> {
  try {
    await save;
  } catch (error) {
    if (!(error instanceof SaveCancelledError)) throw error;
  }
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

const SAVE_EXTENSIONS: Readonly<Record<string, string>> = {
  'application/json': 'json',
  'text/csv': 'csv',
  'text/plain': 'txt',
  'text/html': 'html',
};

/** The native save dialog's filter for a MIME type: one known type, or none. */
export function saveFilters(mimeType: string): FileFilter[] {
  const base = (mimeType.split(';')[0] ?? '').trim().toLowerCase();
  const extension = Object.hasOwn(SAVE_EXTENSIONS, base) ? SAVE_EXTENSIONS[base] : undefined;
  return extension ? [{ name: extension.toUpperCase(), extensions: [extension] }] : [];
}

/** The native open dialog's filter for an accept list such as ".csv,.json". */
export function openFilters(accept: string): FileFilter[] {
  const extensions = accept
    .split(',')
    .map((entry) => entry.trim().replace(/^\./, '').toLowerCase())
    .filter((entry) => entry !== '');
  return extensions.length > 0 ? [{ name: 'Pliki', extensions }] : [];
}

/** The last component of a path or file URL, URL-decoded; the path itself when it has no component. */
export function fileNameOf(path: string): string {
  let decoded = path;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    // Not valid percent-encoding: the path is used as it is.
  }
  const parts = decoded.split(/[/\\:]/).filter((part) => part !== '');
  return parts.at(-1) ?? decoded;
}

/** The browser: downloads through a temporary link, picks through a file input. */
export const webPlatform: Platform = {
  async saveFile(fileName, content, mimeType = 'text/csv;charset=utf-8') {
    const url = URL.createObjectURL(new Blob([content], { type: mimeType }));
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    document.body.appendChild(link);
    link.click();
    link.remove();
    URL.revokeObjectURL(url);
  },

  readFile(accept = '.csv,.json') {
    return new Promise<PickedFile | null>((resolve, reject) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = accept;
      input.addEventListener('change', () => {
        const file = input.files?.[0];
        if (!file) return resolve(null);
        fileBytes(file).then((bytes) => resolve({ name: file.name, content: decodeFileText(bytes) }), reject);
      });
      // Browsers without the cancel event leave the call pending.
      input.addEventListener('cancel', () => resolve(null));
      input.click();
    });
  },

  reloadPage() {
    window.location.reload();
  },
};

let installed: Platform = webPlatform;

/** Installs the host's variant; until then the browser's is used. */
export function setPlatform(next: Platform): void {
  installed = next;
}

/** Forwards each call, arguments unchanged, to the variant installed at the moment of the call. */
export const platform: Platform = {
  saveFile: (...args) => installed.saveFile(...args),
  readFile: (...args) => installed.readFile(...args),
  reloadPage: () => installed.reloadPage(),
};

export function reloadPage(): void {
  platform.reloadPage();
}

export { applyTheme, getThemePreference, setThemePreference, type ThemePreference } from './theme';
