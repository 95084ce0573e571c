/** Placeholder of the theme: the page starts in the light theme until the theme functions exist. */
export function applyTheme(): void {}
