/*
 * Drives the engine's usage operations through `ok` and `err` calls and checks their answers.
 * Signals are validated, pending signals are kept in a queue, and a state is derived from
 * app-settings keys. Accepting the terms schedules a prompt, and answering the prompt counts and
 * reschedules it. A request for a form endpoint is built from a signal. The fixture's `put` plants
 * raw setting text directly, so tests can feed the engine unreadable stored values.
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexilor::testing {
namespace {

// One day in milliseconds; the scheduling test checks that the prompt offset is a whole multiple
// of it.
constexpr std::int64_t kDay = 86'400'000;

class Usage : public StartedEngine {
 protected:
  void put(const std::string& key, const std::string& value) {
    // Deleting before inserting makes `put` an overwrite, leaving one row for the key whatever was
    // stored there before.
    ok(*engine, "rows.delete", {{"table", "appSettings"}, {"where", {{"key", key}}}});
    insert("appSettings", {{"key", key}, {"value", value}});
  }
  // Defaults to `kNow`; passing `kNow - 1` probes the boundary at which the prompt becomes due.
  Json state(std::int64_t now = kNow) { return ok(*engine, "usage.state", {{"now", now}}); }
};

TEST(UsageSignal, ValidationRules) {
  auto engine = makeEngine(false);
  // 2000 one-byte characters is the longest accepted text; one more character gives the length
  // message.
  const std::string longest(2000, 'a');
  struct Case {
    Json signal;
    bool valid;
    const char* message;
  } cases[] = {
      {{{"event", "start"}}, true, ""},
      {{{"event", "ping"}, {"ordinal", 1}, {"rating", 5}}, true, ""},
      {{{"event", "feedback"}, {"text", longest}}, true, ""},
      {{{"event", "feedback"}, {"text", longest + "a"}}, false, "Maksymalnie 2000 znaków"},
      // 2000 letters of two bytes each are still 2000 characters.
      {{{"event", "feedback"},
        {"text",
         [] {
           std::string s;
           for (int i = 0; i < 2000; ++i) s += "ż";
           return s;
         }()}},
       true,
       ""},
      {{{"event", "ping"}, {"ordinal", 0}}, false, "Nieprawidłowy sygnał"},
      {{{"event", "ping"}, {"rating", 6}}, false, "Nieprawidłowy sygnał"},
      {{{"event", "ping"}, {"rating", 2.5}}, false, "Nieprawidłowy sygnał"},
      {{{"event", "hello"}}, false, "Nieprawidłowy sygnał"},
      {Json::array(), false, "Nieprawidłowy sygnał"},
  };
  // For valid cases only `valid` is checked; the exact message is compared only when the signal is
  // refused.
  for (const auto& c : cases) {
    Json answer = ok(*engine, "usage.validateSignal", {{"signal", c.signal}});
    EXPECT_EQ(answer["valid"], c.valid) << c.signal.dump();
    if (!c.valid) EXPECT_EQ(answer["message"], c.message);
  }
}

TEST_F(Usage, QueueKeepsTheNewestTwentyAndReadsDamageAsEmpty) {
  // Appends ordinals 1 through 21. With a cap of twenty the oldest entry is dropped, so the queue
  // reads ordinals 2 to 21 in append order.
  for (int i = 1; i <= 21; ++i) ok(*engine, "usage.appendQueue", {{"signal", {{"event", "ping"}, {"ordinal", i}}}});
  Json queue = ok(*engine, "usage.readQueue");
  ASSERT_EQ(queue.size(), 20u);
  EXPECT_EQ(queue[0]["ordinal"], 2);
  EXPECT_EQ(queue[19]["ordinal"], 21);

  // Writing an empty list removes the `usage_pending` row rather than storing an empty array, as
  // the count of zero shows.
  ok(*engine, "usage.writeQueue", {{"signals", Json::array()}});
  EXPECT_EQ(scalar(*engine, "SELECT count(*) FROM app_settings WHERE key = 'usage_pending'"), "0");

  // Three damaged payloads: text that is not JSON, an object instead of an array, and an array
  // holding one unknown event. Each reads back as an empty queue, with no valid entry kept from
  // it.
  for (const char* damaged : {"not json", "{\"event\":\"start\"}", "[{\"event\":\"start\"},{\"event\":\"x\"}]"}) {
    put("usage_pending", damaged);
    EXPECT_TRUE(ok(*engine, "usage.readQueue").empty()) << damaged;
  }
  // An invalid signal is never queued.
  err(*engine, "usage.appendQueue", {{"signal", {{"event", "ping"}, {"rating", 9}}}});
}

TEST_F(Usage, StateDecisions) {
  Json fresh = state();
  EXPECT_EQ(fresh["needsTerms"], true);
  EXPECT_EQ(fresh["promptDue"], false);
  EXPECT_EQ(fresh["promptOrdinal"], 0);

  put("usage_terms_accepted_at", "0");  // accepted at the epoch
  // The prompt is scheduled exactly at now: due at `kNow`, but not one millisecond earlier.
  put("usage_next_prompt_at", std::to_string(kNow));
  EXPECT_EQ(state()["needsTerms"], false);
  EXPECT_EQ(state()["promptDue"], true) << "due exactly at the scheduled time";
  EXPECT_EQ(state(kNow - 1)["promptDue"], false);

  // A negative schedule and an ordinal with trailing letters both read as absent: `nextPromptAt`
  // is null and the ordinal is 0.
  put("usage_next_prompt_at", "-5");
  put("usage_prompt_ordinal", "3x");
  EXPECT_TRUE(state()["nextPromptAt"].is_null());
  EXPECT_EQ(state()["promptOrdinal"], 0);
  // An unreadable acceptance time counts as no acceptance, so the terms are needed again.
  put("usage_terms_accepted_at", "abc");
  EXPECT_EQ(state()["needsTerms"], true);
}

TEST_F(Usage, AcceptingSchedulesThePromptNinetyToOneHundredTwentyDaysLater) {
  Json accepted = ok(*engine, "usage.acceptTerms", {{"now", kNow}});
  EXPECT_EQ(accepted["termsAcceptedAt"], kNow);
  // The offset must be a whole number of days between 90 and 120 inclusive.
  const std::int64_t next = accepted["nextPromptAt"];
  EXPECT_EQ((next - kNow) % kDay, 0);
  EXPECT_GE(next - kNow, 90 * kDay);
  EXPECT_LE(next - kNow, 120 * kDay);
  // Already scheduled: nothing changes.
  EXPECT_EQ(ok(*engine, "usage.ensurePromptScheduled", {{"now", kNow + kDay}}), false);
  // An unreadable schedule counts as none, so `ensurePromptScheduled` sets one and reports `true`.
  put("usage_next_prompt_at", "x");
  EXPECT_EQ(ok(*engine, "usage.ensurePromptScheduled", {{"now", kNow + kDay}}), true);
}

// The answers are numbered 1, 2, 3 and 4 (the `wrapped` answer). The rating is sent only when
// given, and blank text is left out.
TEST_F(Usage, AnsweringThePromptCountsAndReschedules) {
  ok(*engine, "usage.acceptTerms", {{"now", kNow}});
  Json first = ok(*engine, "usage.answerPrompt", {{"now", kNow}, {"text", "   "}});
  EXPECT_EQ(first["signal"], Json({{"event", "ping"}, {"ordinal", 1}})) << "no rating and a blank comment";
  Json second = ok(*engine, "usage.answerPrompt", {{"now", kNow}, {"rating", 4}, {"text", "  dobre  "}});
  EXPECT_EQ(second["signal"], Json({{"event", "ping"}, {"ordinal", 2}, {"rating", 4}, {"text", "dobre"}}));
  // The prompt's preview trims as the page does (no-break and ideographic spaces too): what it calls
  // blank is not sent as a comment, and a comment goes without such spaces around it.
  Json nbsp = ok(*engine, "usage.answerPrompt", {{"now", kNow}, {"text", "\u00a0\u3000\u00a0"}});
  EXPECT_EQ(nbsp["signal"], Json({{"event", "ping"}, {"ordinal", 3}}));
  Json wrapped = ok(*engine, "usage.answerPrompt", {{"now", kNow}, {"text", "\u00a0super\u00a0"}});
  EXPECT_EQ(wrapped["signal"]["text"], "super");

  Json tooLong = ok(*engine, "usage.answerPrompt", {{"now", kNow}, {"text", std::string(2001, 'x')}});
  EXPECT_EQ(tooLong["invalid"], "Maksymalnie 2000 znaków");
  // Still 4 after the refused fifth answer: the ordinal is not advanced when the text is too long.
  EXPECT_EQ(state()["promptOrdinal"], 4) << "an invalid answer changes nothing";
}

// A count at the top of its range (a restored backup may carry any whole number) must not make every
// answer invalid: the prompt could then never be closed.
TEST_F(Usage, AnsweringAfterTheLargestCountStillClosesThePrompt) {
  ok(*engine, "usage.acceptTerms", {{"now", kNow}});
  put("usage_next_prompt_at", std::to_string(kNow));
  // The stored count sits at the top of `int64`. The answer keeps `INT64_MAX` as its ordinal
  // instead of wrapping, and the prompt is no longer due afterwards.
  put("usage_prompt_ordinal", std::to_string(INT64_MAX));
  Json answer = ok(*engine, "usage.answerPrompt", {{"now", kNow}});
  EXPECT_EQ(answer["signal"], Json({{"event", "ping"}, {"ordinal", INT64_MAX}}));
  EXPECT_EQ(state()["promptDue"], false);
}

TEST(UsageRequest, QueryInOrderAndTheTextOnlyInTheBody) {
  auto engine = makeEngine(false);
  Json fields = {
      {"event", "entry.1"}, {"ordinal", "entry.2"}, {"rating", "entry.3"}, {"text", "entry.4"}, {"version", "entry.5"}};
  // Event, ordinal, rating and version go into the query in that order, under their mapped entry
  // names; `+` in the version becomes `%2B`. The text goes only in the body, percent-encoded as
  // UTF-8 bytes, with a space as `%20` and `&` as `%26`.
  Json ping = ok(*engine, "usage.buildRequest",
                 {{"signal", {{"event", "ping"}, {"ordinal", 2}, {"rating", 5}, {"text", "Świetne & szybkie"}}},
                  {"endpoint", "https://forms.example/f/formResponse"},
                  {"fields", fields},
                  {"version", "0.325.1844+af88c20"}});
  EXPECT_EQ(ping["url"],
            "https://forms.example/f/formResponse?entry.1=ping&entry.2=2&entry.3=5&entry.5=0.325.1844%2Baf88c20");
  EXPECT_EQ(ping["body"], "entry.4=%C5%9Awietne%20%26%20szybkie");
  Json start = ok(*engine, "usage.buildRequest",
                  {{"signal", {{"event", "start"}}}, {"endpoint", "https://f"}, {"fields", fields}, {"version", "1"}});
  // A start signal carries only the event and the version, and its body is empty.
  EXPECT_EQ(start["url"], "https://f?entry.1=start&entry.5=1");
  EXPECT_EQ(start["body"], "");
}

}  // namespace
}  // namespace vexilor::testing
