// Usage signals to the maker: validation, the pending queue, the stored usage state and its
// decisions, and the form post of a signal. Sending happens in the page.
//   usage.validateSignal {signal}            -> {valid, message?, signal?}
//   usage.readQueue {}                       -> [signal]
//   usage.appendQueue {signal}               -> null   (newest 20 kept)
//   usage.writeQueue {signals}               -> null   (empty deletes the row)
//   usage.state {now}                        -> {termsAcceptedAt, nextPromptAt, promptOrdinal, needsTerms, promptDue}
//   usage.acceptTerms {now}                  -> state
//   usage.ensurePromptScheduled {now}        -> bool (true when it scheduled one)
//   usage.answerPrompt {now, rating?, text?} -> {signal} | {invalid: message}
//   usage.buildRequest {signal, endpoint, fields, version} -> {url, body}
#include "api/engine.h"
#include "backup/backup_format.h"
#include "backup/backup_state.h"
#include "text/unicode.h"
#include "usage/usage.h"
#include "util/error.h"
#include "util/numbers.h"

namespace vexilor {
namespace {

usage::Signal requireSignal(const Json& json) {
  usage::ParsedSignal parsed = usage::parseSignal(json);
  if (!parsed.signal) throw CoreError(ErrorCode::Validation, parsed.message, Json{{"signal", parsed.message}});
  return *parsed.signal;
}

Json stateJson(const backup::UsageState& state, std::int64_t now) {
  Json out = backup::usageStateJson(state);
  usage::Decision decision = usage::decide(state.termsAcceptedAt, state.nextPromptAt, now);
  out["needsTerms"] = decision.needsTerms;
  out["promptDue"] = decision.promptDue;
  return out;
}

}  // namespace

void registerUsageOperations(Registry& registry) {
  registry.add("usage.validateSignal", Access::Plain, [](Context&, const Json& args) {
    usage::ParsedSignal parsed = usage::parseSignal(argValue(args, "signal"));
    if (!parsed.signal) return Json{{"valid", false}, {"message", parsed.message}};
    return Json{{"valid", true}, {"signal", usage::signalJson(*parsed.signal)}};
  });
  registry.add("usage.readQueue", Access::Read, [](Context& ctx, const Json&) {
    Json out = Json::array();
    for (const auto& signal : usage::readQueue(ctx.db())) out.push_back(usage::signalJson(signal));
    return out;
  });
  registry.add("usage.appendQueue", Access::Write, [](Context& ctx, const Json& args) {
    auto queue = usage::readQueue(ctx.db());
    queue.push_back(requireSignal(argValue(args, "signal")));
    usage::writeQueue(ctx.db(), std::move(queue));
    return Json(nullptr);
  });
  registry.add("usage.writeQueue", Access::Write, [](Context& ctx, const Json& args) {
    const Json& list = argValue(args, "signals");
    if (!list.is_array()) throw CoreError(ErrorCode::InvalidArgument, "signals must be an array");
    std::vector<usage::Signal> signals;
    for (const Json& entry : list) signals.push_back(requireSignal(entry));
    usage::writeQueue(ctx.db(), std::move(signals));
    return Json(nullptr);
  });
  registry.add("usage.state", Access::Read, [](Context& ctx, const Json& args) {
    return stateJson(backup::readUsageState(ctx.db()), argInt(args, "now"));
  });
  registry.add("usage.acceptTerms", Access::Write, [](Context& ctx, const Json& args) {
    const std::int64_t now = argInt(args, "now");
    backup::UsageState state = backup::readUsageState(ctx.db());
    state.termsAcceptedAt = now;
    state.nextPromptAt = usage::scheduleNextPrompt(now, ctx.random);
    backup::writeUsageState(ctx.db(), state);
    return stateJson(state, now);
  });
  registry.add("usage.ensurePromptScheduled", Access::Write, [](Context& ctx, const Json& args) {
    const std::int64_t now = argInt(args, "now");
    backup::UsageState state = backup::readUsageState(ctx.db());
    if (!state.termsAcceptedAt || state.nextPromptAt) return Json(false);
    state.nextPromptAt = usage::scheduleNextPrompt(now, ctx.random);
    backup::writeUsageState(ctx.db(), state);
    return Json(true);
  });
  registry.add("usage.answerPrompt", Access::Write, [](Context& ctx, const Json& args) {
    const std::int64_t now = argInt(args, "now");
    backup::UsageState state = backup::readUsageState(ctx.db());
    // Held at the top of the range: a restored count may be the largest number, and an answer that
    // cannot count on must still close the prompt.
    const std::int64_t ordinal = numbers::saturatingAdd(state.promptOrdinal, 1);
    Json signal = {{"event", "ping"}, {"ordinal", ordinal}};
    if (Json rating = argOptional(args, "rating"); !rating.is_null()) signal["rating"] = rating;
    if (Json text = argOptional(args, "text"); text.is_string()) {
      // Trimmed as the page trims, so that what its preview calls blank is not sent as a comment.
      std::string clean = text::trim(text.get<std::string>());
      if (!clean.empty()) signal["text"] = clean;
    }
    usage::ParsedSignal parsed = usage::parseSignal(signal);
    if (!parsed.signal) return Json{{"invalid", parsed.message}};
    state.promptOrdinal = ordinal;
    state.nextPromptAt = usage::scheduleNextPrompt(now, ctx.random);
    backup::writeUsageState(ctx.db(), state);
    return Json{{"signal", usage::signalJson(*parsed.signal)}};
  });
  registry.add("usage.buildRequest", Access::Plain, [](Context&, const Json& args) {
    usage::Signal signal = requireSignal(argValue(args, "signal"));
    const Json& fields = argValue(args, "fields");
    auto field = [&](const char* name) { return argString(fields, name); };
    usage::FormFields form{field("event"), field("ordinal"), field("rating"), field("text"), field("version")};
    usage::UsageRequest request =
        usage::buildRequest(signal, argString(args, "endpoint"), form, argString(args, "version"));
    return Json{{"url", request.url}, {"body", request.body}};
  });
}

}  // namespace vexilor
