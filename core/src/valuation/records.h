// The portfolio records the engines work on, typed as they are stored.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor::valuation {

// The stored records the valuation reads, typed. Amounts stay doubles as stored; they enter the
// decimal arithmetic at their shortest round-trip form when used.
struct Account {
  std::string id;
  std::string name;
  std::string institution;
  std::string type;  // IKE, IKZE, OKI, REGULAR, CASH, LIABILITY
  std::string currency = "PLN";
  std::optional<std::string> subPortfolioId;
  bool ikzeBusiness = false;
  std::optional<std::string> okiLimit;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

struct SubPortfolio {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> description;
  std::optional<std::string> benchmarkTicker;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

struct Asset {
  std::string id;
  std::string ticker;
  std::string name;
  std::string type;
  std::optional<std::string> subPortfolioId;
  std::string managementMode = "GLOBAL";
  // From the metadata: a manual entry valued only by manual prices, its currency and its
  // classification texts per dimension key.
  bool isManual = false;
  std::optional<std::string> metadataCurrency;
  std::map<std::string, std::string, std::less<>> dimensions;

  bool granular() const { return managementMode == "GRANULAR"; }
};

struct Transaction {
  std::string id;
  std::string assetId;
  std::string accountId;
  std::string type;  // BUY, SELL, DEPOSIT, WITHDRAWAL, DIVIDEND, INTEREST, PRICE_ADJUSTMENT
  std::int64_t date = 0;
  double quantity = 0;
  double price = 0;
  std::string currency = "PLN";
  double fxRate = 1;
  double fee = 0;
  std::optional<std::string> notes;
  std::optional<std::string> subPortfolioId;
  std::optional<std::string> fundedTxId;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

// A transaction's type as the passes branch on it.
enum class TxKind : std::uint8_t { Buy, Sell, PriceAdjustment, Deposit, Withdrawal, Dividend, Interest, Other };
TxKind txKindOf(std::string_view type);

// The transactions as the valuation reads them: the date and amounts as stored, each text (asset
// and account ids, type, currency, sub-portfolio) as a number into a table of the texts seen, so
// that a row costs no text of its own and the passes index lists instead of comparing texts.
struct ValuationRow {
  std::int64_t date = 0;
  double quantity = 0;
  double price = 0;
  double fxRate = 1;
  double fee = 0;
  std::int32_t asset = 0;
  std::int32_t account = 0;
  std::int32_t currency = 0;
  std::int32_t subPortfolio = -1;  // none
  std::int32_t type = 0;
  TxKind kind = TxKind::Other;
};

struct RowAmounts;  // the valuation's own, see engines.h

class ValuationRows {
 public:
  static constexpr std::int32_t kNone = -1;
  std::vector<ValuationRow> rows;  // in the order the valuation takes them (newest first when read)
  std::vector<std::string> assetIds, accountIds, currencies, subPortfolioIds, types;
  // When read from the table: the same rows as stored (the latest row id first) with their row ids,
  // from which a later read takes over the rows that have not changed since.
  std::vector<ValuationRow> stored;
  std::vector<std::int64_t> storedRowids;

  // The amounts the valuation makes of each row, kept with the rows once made: rows that are kept
  // between computations are valued again and again. A copy starts without them, so rows changed
  // after copying never meet amounts of other rows.
  class AmountsSlot {
   public:
    AmountsSlot() = default;
    AmountsSlot(const AmountsSlot&) {}
    AmountsSlot& operator=(const AmountsSlot&) {
      value.reset();
      return *this;
    }
    AmountsSlot(AmountsSlot&&) noexcept = default;
    AmountsSlot& operator=(AmountsSlot&&) noexcept = default;
    std::shared_ptr<RowAmounts> value;
  };
  mutable AmountsSlot amounts;

  // The rows of full records, in their order.
  static ValuationRows of(const std::vector<Transaction>& transactions);
  static ValuationRows of(const std::vector<const Transaction*>& transactions);
  // The full record of a row, without the id, notes, funding link and times.
  Transaction record(std::size_t row) const;

  // A text's number in its table, given the next one when it is new.
  class Numbers {
   public:
    explicit Numbers(std::vector<std::string>& texts) : texts_(texts) {}
    std::int32_t number(std::string_view text);

   private:
    void grow();
    std::vector<std::string>& texts_;
    std::vector<std::int32_t> slots_;
    std::int32_t last_ = kNone;  // neighbouring rows often share a text: compared first
  };

 private:
  void add(const Transaction& tx, Numbers& assets, Numbers& accounts, Numbers& currencies, Numbers& subPortfolios,
           Numbers& types);
};

inline constexpr std::string_view kLiability = "LIABILITY";
inline constexpr std::string_view kCashAccount = "CASH";

}  // namespace vexilor::valuation
