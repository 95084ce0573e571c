/** Placeholder of the demo's invented data: the demo starts on an empty database until it exists. */
export async function seedDemoData(_now: number): Promise<void> {}
