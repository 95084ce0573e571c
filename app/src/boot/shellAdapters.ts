/**
 * Inside the desktop shell: the shell's platform variant, the link handler and the close handshake. If one of
 * the modules cannot be loaded, none is installed and the page keeps the browser variant.
 */
export async function installShellAdapters(): Promise<void> {
  const [links, close, native, layer] = await Promise.all([
    import('../lib/platform/linkHandler'),
    import('../lib/platform/closeHandshake'),
    import('../lib/platform/nativePlatform'),
    import('../lib/platform/platform'),
  ]);
  layer.setPlatform(native.nativePlatform);
  links.installNativeLinkHandler(close.flushOpenDatabase);
  await close.installCloseHandshake();
}
