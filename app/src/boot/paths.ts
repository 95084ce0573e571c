/** Path classes, decided once per page load. */

export const PUBLIC_PATHS = ['/prywatnosc', '/zrodla', '/pomoc'] as const;
export const DEMO_PATH = '/demo';

/** A public information page: one trailing slash is allowed, nothing below it. */
export function isPublicPath(path: string): boolean {
  const trimmed = path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
  return (PUBLIC_PATHS as readonly string[]).includes(trimmed);
}

export function isDemoPath(path: string): boolean {
  return path === DEMO_PATH || path.startsWith(`${DEMO_PATH}/`);
}
