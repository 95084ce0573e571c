/** Placeholder of the bond data activation and its daily check: valuation uses the built-in table. */
export function loadStoredBondData(): void {}
export function startBondDataSync(): void {}
