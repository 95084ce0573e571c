export { QuickAddForm, QUICK_ADD_SEARCH_DELAY_MS, type QuickAddFormProps } from './QuickAddForm';
export { FundingControl, type FundingControlProps } from './FundingControl';
export {
  instrumentCurrency,
  managementModeOf,
  saveManualEntry,
  saveMarketPurchase,
  type QuickAddOutcome,
} from './quickAdd';
export * from './schemas';
export { PurchasePriceError, resolvePurchasePrice } from '../../lib/quickadd/purchasePrice';
