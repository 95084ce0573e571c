/** Reloads the page; the platform layer routes this through the shell when there is one. */
let reload: () => void = () => window.location.reload();

export function reloadPage(): void {
  reload();
}

export function setReloadPage(next: () => void): void {
  reload = next;
}
