/** The application's version: a dotted version, a plus sign and a short build identifier. */
export const APP_VERSION = '0.325.1844+af88c20';
