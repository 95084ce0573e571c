/**
 * Inside the desktop shell: the shell's platform variant, the link handler and the close handshake.
 * They arrive with the shell; until then the page runs with the browser variant.
 */
export async function installShellAdapters(): Promise<void> {}
