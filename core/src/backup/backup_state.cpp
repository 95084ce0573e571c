// The backup bookkeeping and usage state kept in the settings, read and written as decimal digits.
#include "backup/backup_state.h"

#include <charconv>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace vexilor::backup {
namespace {

// Each usage key holds decimal digits only; readUsageState goes through digitsValue, so any other
// text reads as absent.
constexpr std::string_view kTermsAcceptedAt = "usage_terms_accepted_at";
constexpr std::string_view kNextPromptAt = "usage_next_prompt_at";
constexpr std::string_view kPromptOrdinal = "usage_prompt_ordinal";

// These four strings must match the ones backup_reminder.cpp reads, or the reminder and this
// bookkeeping would use different settings.
constexpr std::string_view kChangeSeq = "data_change_seq";
constexpr std::string_view kBaselineSeq = "backup_baseline_seq";
constexpr std::string_view kLastBackupAt = "last_backup_at";
constexpr std::string_view kSnoozedUntil = "backup_reminder_snoozed_until";

// Deleting the row, rather than writing an empty value, is how an absent optional is stored.
void deleteSetting(sqlite::Connection& db, std::string_view key) {
  sqlite::Statement stmt(db, "DELETE FROM app_settings WHERE key = ?");
  stmt.bind(1, std::string(key));
  stmt.run();
}

void writeNumber(sqlite::Connection& db, std::string_view key, std::int64_t value) {
  settings::writeSetting(db, key, std::to_string(value));
}

void writeOptional(sqlite::Connection& db, std::string_view key, const std::optional<std::int64_t>& value) {
  if (value)
    writeNumber(db, key, *value);
  else
    deleteSetting(db, key);
}

}  // namespace

std::optional<std::int64_t> digitsValue(const std::optional<std::string>& text) {
  // The digit loop also rejects "-1" and "+5", which from_chars alone would partly accept.
  if (!text || text->empty()) return std::nullopt;
  for (char c : *text)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // More than 19 digits, e.g. "9223372036854775808", overflows int64, so from_chars fails and the
  // value reads as absent.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

UsageState readUsageState(const sqlite::Connection& db) {
  UsageState state;
  state.termsAcceptedAt = digitsValue(settings::readSetting(db, kTermsAcceptedAt));
  state.nextPromptAt = digitsValue(settings::readSetting(db, kNextPromptAt));
  state.promptOrdinal = digitsValue(settings::readSetting(db, kPromptOrdinal)).value_or(0);
  return state;
}

void writeUsageState(sqlite::Connection& db, const UsageState& state) {
  writeOptional(db, kTermsAcceptedAt, state.termsAcceptedAt);
  writeOptional(db, kNextPromptAt, state.nextPromptAt);
  // The ordinal is always written, never deleted, so after a write it reads back as a number.
  writeNumber(db, kPromptOrdinal, state.promptOrdinal);
}

std::int64_t readChangeSeq(const sqlite::Connection& db) {
  return digitsValue(settings::readSetting(db, kChangeSeq)).value_or(0);
}

void recordBackup(sqlite::Connection& db, std::int64_t savedAt, std::int64_t changeSeqAtBuild) {
  writeNumber(db, kLastBackupAt, savedAt);
  writeNumber(db, kBaselineSeq, changeSeqAtBuild);
  deleteSetting(db, kSnoozedUntil);
}

// With no counter stored, readChangeSeq gives 0 and the baseline becomes 0, so the reminder's 0 !=
// 0 check shows no unbacked changes.
void markBackupBaseline(sqlite::Connection& db) { writeNumber(db, kBaselineSeq, readChangeSeq(db)); }

}  // namespace vexilor::backup
