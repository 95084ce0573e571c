/*
 * Where the focus goes when a part of the asset dialog appears or goes away. A form that replaces the
 * button that opened it, or a row that is deleted, would otherwise leave the focus on nothing, and a
 * keyboard user would start again at the top of the dialog (or outside it).
 */

/** Focuses the first element that matches one of the selectors, in their order; answers whether one did. */
export function focusFirstOf(root: ParentNode | null | undefined, selectors: readonly string[]): boolean {
  if (!root) return false;
  for (const selector of selectors) {
    const element = root.querySelector<HTMLElement>(selector);
    if (element) {
      element.focus();
      return true;
    }
  }
  return false;
}

/** The first field (in the page's order) inside the elements that `scope` selects: a form that has just opened. */
export const firstFieldIn = (scope: string): string =>
  ['input', 'select', 'button'].map((tag) => `${scope} ${tag}:not([disabled])`).join(', ');

/** The asset dialog around an element, and its chosen tab: the last place to fall back to. */
export const hubOf = (element: Element | null | undefined): Element | null =>
  element?.closest('[data-testid="asset-hub"]') ?? null;
export const ACTIVE_TAB = '[role="tab"][data-state="active"]';
