// Calendar dates at the boundary: the page formats and compares dates with the same rules as the core.
//
// Dates (texts YYYY-MM-DD; instants in ms; localOffsetMinutes = minutes east of UTC at `now`, which is
// -new Date(now).getTimezoneOffset() in the page). Out-of-range instants fail with code "range_error"
// and "Invalid time value":
//   dates.toIsoDate {ms}                                   -> text
//   dates.todayLocal {now, localOffsetMinutes}             -> text
//   dates.parseIsoDate {date}                              -> ms of midnight UTC, or null for a non-date
//   dates.addDays {date, days}                             -> text
//   dates.historyCutoffDate {now, localOffsetMinutes}      -> text (the earlier of the UTC and local dates)
#include "api/engine.h"
#include "dates/dates.h"

namespace vexilor {

void registerDatesOperations(Registry& registry) {
  registry.add("dates.toIsoDate", Access::Plain,
               [](Context&, const Json& args) { return Json(dates::toIsoDate(argInt(args, "ms"))); });
  registry.add("dates.todayLocal", Access::Plain, [](Context&, const Json& args) {
    return Json(dates::todayLocal(argInt(args, "now"), argInt(args, "localOffsetMinutes")));
  });
  registry.add("dates.parseIsoDate", Access::Plain, [](Context&, const Json& args) {
    auto ms = dates::parseIsoDate(argString(args, "date"));
    return ms ? Json(*ms) : Json(nullptr);
  });
  registry.add("dates.addDays", Access::Plain, [](Context&, const Json& args) {
    return Json(dates::addDays(argString(args, "date"), argInt(args, "days")));
  });
  registry.add("dates.historyCutoffDate", Access::Plain, [](Context&, const Json& args) {
    return Json(dates::historyCutoffDate(argInt(args, "now"), argInt(args, "localOffsetMinutes")));
  });
}

}  // namespace vexilor
