import { ignoreSaveCancel, platform } from '../../lib/platform/platform';

export const DECRYPT_TOOL_FILE_NAME = 'vexilor-decrypt.html';
/** Where the build puts the offline decrypt page, next to the application's own files. */
export const DECRYPT_TOOL_PATH = `/${DECRYPT_TOOL_FILE_NAME}`;

/** Saves the offline decrypt page as a file; a cancelled save dialog counts as success. */
export async function downloadDecryptTool(): Promise<boolean> {
  try {
    const response = await fetch(DECRYPT_TOOL_PATH);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const html = await response.text();
    await ignoreSaveCancel(platform.saveFile(DECRYPT_TOOL_FILE_NAME, html, 'text/html;charset=utf-8'));
    return true;
  } catch (error) {
    console.error('Failed to save the decrypt tool:', error);
    return false;
  }
}
