// The schema: every table, its columns and how each column reads and writes, and the value lists.
#include "db/schema.h"
#include "sqlite/connection.h"

namespace vexilor::db {
namespace {

using K = ColumnKind;
using F = Fill;

// Each entry is {SQL name, object name, columns, userData}; entries that omit the flag take
// userData false. Each column is {SQL name, field, kind, fill}, with fill None when omitted.
// Record order comes from this list, not from the stored order. For example, accounts stores
// sub_portfolio_id after updated_at, because it is added later, yet here it comes before
// created_at. The tables marked true are exactly the eight the migration gives counter triggers.
// network_logs.timestamp is the one EpochSeconds column.
std::vector<Table> makeTables() {
  return {
      {"accounts",
       "accounts",
       {{"id", "id", K::Text, F::NewId},
        {"name", "name", K::Text},
        {"institution", "institution", K::Text},
        {"type", "type", K::Text},
        {"currency", "currency", K::Text},
        {"sub_portfolio_id", "subPortfolioId", K::Text},
        {"ikze_business", "ikzeBusiness", K::Integer},
        {"oki_limit", "okiLimit", K::Text},
        {"created_at", "createdAt", K::Integer, F::Now},
        {"updated_at", "updatedAt", K::Integer, F::Now}},
       true},
      {"sub_portfolios",
       "subPortfolios",
       {{"id", "id", K::Text, F::NewId},
        {"name", "name", K::Text},
        {"color", "color", K::Text},
        {"description", "description", K::Text},
        {"benchmark_ticker", "benchmarkTicker", K::Text},
        {"created_at", "createdAt", K::Integer, F::Now},
        {"updated_at", "updatedAt", K::Integer, F::Now}},
       true},
      {"assets",
       "assets",
       {{"id", "id", K::Text, F::NewId},
        {"ticker", "ticker", K::Text},
        {"name", "name", K::Text},
        {"type", "type", K::Text},
        {"sub_portfolio_id", "subPortfolioId", K::Text},
        {"management_mode", "managementMode", K::Text},
        {"metadata", "metadata", K::JsonText},
        {"created_at", "createdAt", K::Integer, F::Now},
        {"updated_at", "updatedAt", K::Integer, F::Now}},
       true},
      {"transactions",
       "transactions",
       {{"id", "id", K::Text, F::NewId},
        {"asset_id", "assetId", K::Text},
        {"account_id", "accountId", K::Text},
        {"type", "type", K::Text},
        {"date", "date", K::Integer},
        {"quantity", "quantity", K::Real},
        {"price", "price", K::Real},
        {"currency", "currency", K::Text},
        {"fx_rate", "fxRate", K::Real},
        {"fee", "fee", K::Real},
        {"notes", "notes", K::Text},
        {"sub_portfolio_id", "subPortfolioId", K::Text},
        {"funded_tx_id", "fundedTxId", K::Text},
        {"created_at", "createdAt", K::Integer, F::Now},
        {"updated_at", "updatedAt", K::Integer, F::Now}},
       true},
      {"market_cache",
       "marketCache",
       {{"ticker", "ticker", K::Text},
        {"price", "price", K::Real},
        {"currency", "currency", K::Text},
        {"timestamp", "timestamp", K::Integer},
        {"as_of_date", "asOfDate", K::Text},
        {"source", "source", K::Text}}},
      {"network_logs",
       "networkLogs",
       {{"id", "id", K::Text, F::NewId},
        {"timestamp", "timestamp", K::EpochSeconds, F::Now},
        {"url", "url", K::Text},
        {"method", "method", K::Text},
        {"purpose", "purpose", K::Text},
        {"status_code", "statusCode", K::Integer},
        {"response_time", "responseTime", K::Integer},
        {"error", "error", K::Text},
        {"has_secret", "hasSecret", K::Integer}}},
      {"app_settings", "appSettings", {{"key", "key", K::Text}, {"value", "value", K::Text}}},
      {"price_history",
       "priceHistory",
       {{"ticker", "ticker", K::Text},
        {"date", "date", K::Text},
        {"close", "close", K::Real},
        {"currency", "currency", K::Text},
        {"source", "source", K::Text},
        {"low", "low", K::Real},
        {"high", "high", K::Real}}},
      {"fx_history",
       "fxHistory",
       {{"currency", "currency", K::Text}, {"date", "date", K::Text}, {"mid", "mid", K::Real}}},
      {"history_sync",
       "historySync",
       {{"series_key", "seriesKey", K::Text},
        {"covered_from", "coveredFrom", K::Text},
        {"covered_to", "coveredTo", K::Text},
        {"last_attempt_at", "lastAttemptAt", K::Integer},
        {"last_error", "lastError", K::Text}}},
      {"rebalancing_strategies",
       "rebalancingStrategies",
       {{"id", "id", K::Text, F::NewId},
        {"name", "name", K::Text},
        {"is_active", "isActive", K::Integer},
        {"created_at", "createdAt", K::Integer, F::Now},
        {"updated_at", "updatedAt", K::Integer, F::Now}},
       true},
      {"rebalancing_targets",
       "rebalancingTargets",
       {{"strategy_id", "strategyId", K::Text},
        {"ticker", "ticker", K::Text},
        {"target_pct", "targetPct", K::Text},
        {"display_order", "displayOrder", K::Integer},
        {"created_at", "createdAt", K::Integer, F::Now},
        {"updated_at", "updatedAt", K::Integer, F::Now}},
       true},
      {"rebalancing_availability",
       "rebalancingAvailability",
       {{"account_id", "accountId", K::Text}, {"ticker", "ticker", K::Text}},
       true},
      {"retirement_limits",
       "retirementLimits",
       {{"kind", "kind", K::Text},
        {"amount", "amount", K::Text},
        {"year", "year", K::Integer},
        {"updated_at", "updatedAt", K::Integer, F::Now}},
       true},
      {"price_sources",
       "priceSources",
       {{"id", "id", K::Text, F::NewId},
        {"name", "name", K::Text},
        {"kind", "kind", K::Text},
        {"url_template", "urlTemplate", K::Text},
        {"api_key", "apiKey", K::Text},
        {"headers", "headers", K::JsonText},
        {"mapping", "mapping", K::JsonText},
        {"asset_types", "assetTypes", K::JsonText},
        {"ticker_map", "tickerMap", K::JsonText},
        {"min_refresh_minutes", "minRefreshMinutes", K::Integer},
        {"position", "position", K::Integer},
        {"last_attempt_at", "lastAttemptAt", K::Integer},
        {"last_error", "lastError", K::Text},
        {"active_rows", "activeRows", K::Integer},
        {"history_read_at", "historyReadAt", K::Integer},
        {"last_success_at", "lastSuccessAt", K::Integer},
        {"created_at", "createdAt", K::Integer, F::Now},
        {"updated_at", "updatedAt", K::Integer, F::Now}}},
      {"instrument_catalog",
       "instrumentCatalog",
       {{"source_id", "sourceId", K::Text},
        {"ticker", "ticker", K::Text},
        {"google_ticker", "googleTicker", K::Text},
        {"isin", "isin", K::Text},
        {"name", "name", K::Text},
        {"type", "type", K::Text},
        {"listing_currency", "listingCurrency", K::Text},
        {"dimensions", "dimensions", K::JsonText},
        {"refreshed_at", "refreshedAt", K::Integer}}},
      {"price_status",
       "priceStatus",
       {{"source_id", "sourceId", K::Text},
        {"ticker", "ticker", K::Text},
        {"status", "status", K::Text},
        {"detail", "detail", K::Text},
        {"checked_at", "checkedAt", K::Integer}}},
  };
}

}  // namespace

// Linear search with an exact, case-sensitive match on the record field; nullptr when absent.
const Column* Table::byField(std::string_view field) const {
  for (const auto& c : columns)
    if (c.field == field) return &c;
  return nullptr;
}

// Same walk as byField but matched through sqlite::sameName, so "Ticker" finds the ticker column;
// nullptr when no column matches.
const Column* Table::byName(std::string_view n) const {
  for (const auto& c : columns)
    if (sqlite::sameName(c.name, n)) return &c;
  return nullptr;
}

// The local static is built once, on first call (its initialisation is thread-safe in C++). The
// Column and Table pointers handed out by the lookups here stay valid for the whole run.
const std::vector<Table>& tables() {
  static const std::vector<Table> all = makeTables();
  return all;
}

// Accepts either name. Both "sub_portfolios" and "subPortfolios" find the same entry, and the
// match is exact in case. The first table in creation order that matches wins.
const Table* findTable(std::string_view name) {
  for (const auto& t : tables())
    if (t.name == name || t.objectName == name) return &t;
  return nullptr;
}

// ASSET_TYPE_VALUES has the order that assetTypeLabels follows. PRICEABLE_ASSET_TYPES is that list
// without LIABILITY and CASH. 'sync' is also the default of price_history.source, and 'GLOBAL' the
// default of assets.management_mode, in the migration.
const std::vector<ValueList>& valueLists() {
  static const std::vector<ValueList> lists = {
      {"ASSET_TYPE_VALUES", {"STOCK", "BOND", "ETF", "CRYPTO", "COMMODITY", "REAL_ESTATE", "LIABILITY", "CASH"}},
      {"PRICEABLE_ASSET_TYPES", {"STOCK", "BOND", "ETF", "CRYPTO", "COMMODITY", "REAL_ESTATE"}},
      {"MANAGEMENT_MODE_VALUES", {"GLOBAL", "GRANULAR"}},
      {"TRANSACTION_TYPE_VALUES", {"BUY", "SELL", "DEPOSIT", "WITHDRAWAL", "DIVIDEND", "INTEREST", "PRICE_ADJUSTMENT"}},
      {"PRICE_HISTORY_SOURCES", {"sync", "sheet", "import", "forward", "manual"}},
      {"RETIREMENT_LIMIT_KINDS", {"IKE", "IKZE", "IKZE_BUSINESS"}},
      {"PRICE_SOURCE_KINDS", {"json", "csv", "sheet"}},
      {"PRICE_STATUS_KINDS", {"ok", "not-in-sheet", "inactive-row", "sheet-loading", "unreadable", "source-error"}},
  };
  return lists;
}

// Kept outside valueLists; db.schema hands it to the page under its own key, accountTypes.
const std::vector<std::string_view>& accountTypes() {
  static const std::vector<std::string_view> types = {"IKE", "IKZE", "OKI", "REGULAR", "CASH", "LIABILITY"};
  return types;
}

}  // namespace vexilor::db
