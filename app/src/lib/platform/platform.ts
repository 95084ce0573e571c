/** The platform layer: saving and reading text files the user names, and reloading, in the browser or the shell. */
import { reloadPage as reloadCurrentPage } from './reload';

export interface PickedFile {
  /** The file's name without folders. */
  name: string;
  /** Its text, decoded as UTF-8. */
  content: string;
}

export interface Platform {
  /** Completes once the file is written; fails with SaveCancelledError when the user cancels a native dialog. */
  saveFile(fileName: string, content: string, mimeType?: string): Promise<void>;
  /** The picked file, or null when the user picks nothing. */
  readFile(accept?: string): Promise<PickedFile | null>;
  reloadPage(): void;
}

export class SaveCancelledError extends Error {
  constructor() {
    super('Save cancelled');
    this.name = 'SaveCancelledError';
  }
}

export const DEFAULT_SAVE_MIME = 'text/csv;charset=utf-8';
export const DEFAULT_ACCEPT = '.csv,.json';

/** The browser variant: a download link to save, a file input to read. */
export const webPlatform: Platform = {
  async saveFile(fileName, content, mimeType = DEFAULT_SAVE_MIME) {
    const url = URL.createObjectURL(new Blob([content], { type: mimeType }));
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
    URL.revokeObjectURL(url);
  },

  readFile(accept = DEFAULT_ACCEPT) {
    return new Promise((resolve, reject) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = accept;
      input.addEventListener('change', () => {
        const file = input.files?.[0];
        if (!file) return resolve(null);
        file.text().then((content) => resolve({ name: file.name, content }), reject);
      });
      input.addEventListener('cancel', () => resolve(null));
      input.click();
    });
  },

  reloadPage() {
    reloadCurrentPage();
  },
};

let installed: Platform = webPlatform;

export function setPlatform(next: Platform): void {
  installed = next;
}

/** What screens call: each call goes to the variant installed at that moment, arguments unchanged. */
export const platform: Platform = {
  saveFile: (...args) => installed.saveFile(...args),
  readFile: (...args) => installed.readFile(...args),
  reloadPage: () => installed.reloadPage(),
};

/** Waits for a save whose cancellation is not an error. */
export async function ignoreSaveCancel(save: Promise<void>): Promise<void> {
  try {
    await save;
  } catch (error) {
    if (!(error instanceof SaveCancelledError)) throw error;
  }
}
