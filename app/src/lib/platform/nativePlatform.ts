/** The desktop shell's variant of the platform layer: native dialogs and the shell's text-file access. */
import { invokeNative, toBytes } from './nativeBridge';
import { decodeFileText, fileNameOf, openFilters, SaveCancelledError, saveFilters, type Platform } from './platform';

export const nativePlatform: Platform = {
  async saveFile(fileName, content, mimeType = 'text/csv;charset=utf-8') {
    const path = await invokeNative('dialog.save', { defaultPath: fileName, filters: saveFilters(mimeType) });
    if (path === null) throw new SaveCancelledError();
    // The shell's command takes the text itself; a leading byte order mark (the CSV export's) stays.
    const contents =
      typeof content === 'string' ? content : new TextDecoder('utf-8', { ignoreBOM: true }).decode(await content.arrayBuffer());
    await invokeNative('fs.write_text_file', { path, contents });
  },

  async readFile(accept = '.csv,.json') {
    const path = await invokeNative('dialog.open', { multiple: false, directory: false, filters: openFilters(accept) });
    if (typeof path !== 'string') return null;
    const bytes = toBytes(await invokeNative('fs.read_text_file', { path }));
    return { name: fileNameOf(path), content: decodeFileText(bytes) };
  },

  reloadPage() {
    window.location.reload();
  },
};
