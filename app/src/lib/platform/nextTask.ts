/** Settles in a task of its own, after the page has had its turn to paint and to handle input. */
export const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));
