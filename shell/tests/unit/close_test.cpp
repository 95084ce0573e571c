// Tests of the close handshake and its watchdog.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "close/close.h"
#include "fake_host.h"

namespace vexilor {
namespace {

using testing::FakeHost;

// One row of the decision table: the close and pending flags before the call, whether the host may
// emit, then the expected answer of on_close_requested, the flags it leaves behind and how many
// events the host recorded.
struct DecisionCase {
  bool quitting;
  bool pending;
  bool emit_succeeds;
  bool allowed;
  bool pending_after;
  bool quitting_after;
  int events;
};

TEST(CloseHandshake, DecisionTable) {
  // Worked rows: with quitting set, the close is allowed and nothing is announced, whether or not
  // a request is pending. With neither flag set and emit working, the close is refused, pending is
  // set and one event goes out. If emit fails, the close is allowed and both pending and quitting
  // end up true.
  const DecisionCase cases[] = {
      {true, false, true, true, false, true, 0},   {true, true, true, true, true, true, 0},
      {false, true, true, false, true, false, 0},   // a request already runs: swallowed
      {false, false, true, false, true, false, 1},  // announced, watchdog started
      {false, false, false, true, true, true, 0},   // cannot announce: close at once
  };
  for (const auto& c : cases) {
    // A fresh host and app for each row, so the emitted count and the flags of one row never carry
    // into the next.
    FakeHost host;
    host.emit_succeeds = c.emit_succeeds;
    App app = testing::make_app(host);
    app.watchdog_delay = std::chrono::hours(1);  // never fires during the test
    app.close->quitting = c.quitting;
    app.close->pending = c.pending;
    EXPECT_EQ(on_close_requested(app), c.allowed);
    EXPECT_EQ(app.close->pending.load(), c.pending_after);
    EXPECT_EQ(app.close->quitting.load(), c.quitting_after);
    EXPECT_EQ(host.emitted.load(), c.events);
  }
}

// Eight concurrent first requests must yield exactly one announcement and no allowed close, so
// only one caller may win the not-pending check.
TEST(CloseHandshake, RequestsArrivingTogetherAnnounceOnce) {
  FakeHost host;
  App app = testing::make_app(host);
  app.watchdog_delay = std::chrono::hours(1);
  std::vector<std::thread> threads;
  std::atomic<int> allowed{0};
  for (int i = 0; i < 8; ++i) {
    // allowed is atomic because the threads add to it concurrently. The by-reference captures stay
    // valid because every thread is joined before app and host leave scope.
    threads.emplace_back([&] { allowed += on_close_requested(app) ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(host.emitted.load(), 1);
  EXPECT_EQ(allowed.load(), 0);
}

TEST(CloseHandshake, WatchdogEndsTheProgramWhenThePageNeverAnswers) {
  FakeHost host;
  App app = testing::make_app(host);
  app.watchdog_delay = std::chrono::milliseconds(50);
  EXPECT_FALSE(on_close_requested(app));
  EXPECT_FALSE(handle_window_event(app, platform::WindowEvent::CloseRequested));  // second click: swallowed
  // Polls every 10 ms and stops as soon as an exit is recorded. The 200 rounds, about 2 s, give
  // the 50 ms watchdog forty times its delay before the test gives up.
  for (int i = 0; i < 200 && host.exits == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(host.exits.load(), 1);
  EXPECT_EQ(host.last_exit_code.load(), 0);
  EXPECT_TRUE(app.close->quitting.load());
  // Still one event: the second click was swallowed, not announced again.
  EXPECT_EQ(host.emitted.load(), 1);
  // Once quitting, every close and exit goes ahead.
  EXPECT_TRUE(handle_window_event(app, platform::WindowEvent::CloseRequested));
  EXPECT_TRUE(handle_run_event(app, {platform::RunEvent::Kind::ExitRequested, std::nullopt}));
}

// quit_app answers Null, sets quitting and ends the program through the host with code 0, without
// any announcement round.
TEST(CloseHandshake, QuitAppAllowsQuittingAndExitsWithZero) {
  FakeHost host;
  App app = testing::make_app(host);
  const auto permissions = PermissionSet(app.context->config, "main");
  EXPECT_EQ(testing::call(app, permissions, "quit_app").kind, Answer::Kind::Null);
  EXPECT_TRUE(app.close->quitting.load());
  EXPECT_EQ(host.exits.load(), 1);
  EXPECT_EQ(host.last_exit_code.load(), 0);
}

// An exit request that carries a code, here 0, and any other run event pass straight through
// without an announcement. Only an exit request without a code is held back and announced, like a
// window close.
TEST(CloseHandshake, RunEventsWithACodePassAndWithoutOneAreHeldBack) {
  FakeHost host;
  App app = testing::make_app(host);
  app.watchdog_delay = std::chrono::hours(1);
  EXPECT_TRUE(handle_run_event(app, {platform::RunEvent::Kind::ExitRequested, 0}));
  EXPECT_TRUE(handle_run_event(app, {platform::RunEvent::Kind::Other, std::nullopt}));
  EXPECT_EQ(host.emitted.load(), 0);
  EXPECT_FALSE(handle_run_event(app, {platform::RunEvent::Kind::ExitRequested, std::nullopt}));
  EXPECT_EQ(host.emitted.load(), 1);
  EXPECT_TRUE(handle_window_event(app, platform::WindowEvent::Other));
}

}  // namespace
}  // namespace vexilor
