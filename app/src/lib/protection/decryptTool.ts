import html from 'virtual:vexilor-decrypt-tool';

/** The complete text of the offline decrypt page, saved as "vexilor-decrypt.html" next to the backups. */
export const DECRYPT_TOOL_HTML: string = html;
export const DECRYPT_TOOL_FILE_NAME = 'vexilor-decrypt.html';
export const DECRYPT_TOOL_MIME_TYPE = 'text/html;charset=utf-8';
