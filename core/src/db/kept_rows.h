// Rows of a table kept in row id order between reads, brought up to date from the rows written since.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vexilor::db {

// Whether the rows written since a read are few enough to look up one by one: a row looked up by its
// id costs a few rows read in a row, so past a quarter of the table a whole read is cheaper.
inline bool fewWritten(std::size_t written, std::size_t kept) { return written * 4 <= kept + 16; }

// The written row ids in ascending order (they come latest first).
inline std::vector<std::int64_t> ascending(std::span<const std::int64_t> written) {
  std::vector<std::int64_t> out(written.begin(), written.end());
  std::sort(out.begin(), out.end());
  return out;
}

// The rows as a whole read in row id order finds them now: walks the kept rows (`keptRowids`) and the
// written rows read again (`freshRowids`, both ascending) together, calling `keep(i)` for each kept
// row whose id is not among `written` (ascending) and `fresh(j)` for each row read again, in the
// order of their ids.
template <typename Keep, typename Fresh>
void mergeByRowid(std::span<const std::int64_t> keptRowids, std::span<const std::int64_t> written,
                  std::span<const std::int64_t> freshRowids, Keep&& keep, Fresh&& fresh) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < keptRowids.size(); ++i) {
    const std::int64_t rowid = keptRowids[i];
    for (; j < freshRowids.size() && freshRowids[j] < rowid; ++j) fresh(j);
    if (!std::binary_search(written.begin(), written.end(), rowid)) keep(i);
  }
  for (; j < freshRowids.size(); ++j) fresh(j);
}

}  // namespace vexilor::db
