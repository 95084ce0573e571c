#pragma once
// The onboarding guide: what the database still lacks for a useful portfolio, and which card says so.

#include <cstdint>
#include <string>
#include <vector>

#include "sqlite/connection.h"

namespace vexilor::onboarding {

// The two app_settings keys of the guide; each holds an instant (ms) as text, only its presence counts.
inline constexpr const char* kHiddenKey = "guide_hidden_at";
inline constexpr const char* kSourceSkippedKey = "guide_source_skipped_at";

struct GuideProbe {
  bool hidden = false;
  bool hasData = false;  // any transaction
  bool hasPriceSource = false;
  bool sourceSkipped = false;
  std::int64_t accountCount = 0;
  bool hasDatedPurchases = false;  // a purchase before local midnight of today
  std::int64_t assetsWithoutPrice = 0;
  bool hasBenchmarkHistory = false;
};

// Reads the database at `now` (local dates at `localOffsetMinutes` east of UTC). A hidden guide reads
// nothing else and answers everything false or zero.
GuideProbe probeGuideState(const sqlite::Connection& db, std::int64_t now, std::int64_t localOffsetMinutes);

enum class Card { None, Start, Next };

struct GuideItem {
  std::string id;          // unpriced, accounts, purchaseDates, benchmarkHistory
  std::int64_t count = 0;  // unpriced only
};

struct GuideDecision {
  Card card = Card::None;
  bool sourceDone = false;       // start only
  bool sourceSkipped = false;    // start only
  std::vector<GuideItem> items;  // next only, in the order the card lists them
};

GuideDecision decideGuide(const GuideProbe& probe);

// Stores the key with `now` as its text; a second call only moves the instant.
void markGuide(sqlite::Connection& db, const char* key, std::int64_t now);

}  // namespace vexilor::onboarding
