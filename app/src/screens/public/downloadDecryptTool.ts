import { ignoreSaveCancel, platform } from '../../lib/platform/platform';

export const DECRYPT_TOOL_FILE_NAME = 'vexilor-decrypt.html';

/** Saves the offline decrypt page as a file; a cancelled save dialog counts as success. */
export async function downloadDecryptTool(): Promise<boolean> {
  try {
    // Loaded on demand: the page is one self-contained HTML text built with the application.
    const { DECRYPT_TOOL_HTML } = await import('../../lib/protection/decryptTool');
    await ignoreSaveCancel(platform.saveFile(DECRYPT_TOOL_FILE_NAME, DECRYPT_TOOL_HTML, 'text/html;charset=utf-8'));
    return true;
  } catch (error) {
    console.error('Failed to save the decrypt tool:', error);
    return false;
  }
}
